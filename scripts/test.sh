#!/usr/bin/env bash
# Sets up, builds, and runs every test: the whole suite in the plain build, then the
# unit tests again built with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# agent's and the controller's unit tests built with ThreadSanitizer, then a short
# smoke run of every fuzz target over its seeds (fuzz/README.md).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" all || exit 1

jobs=$(nproc)
status=0
echo "== plain build: all tests"
ctest --test-dir "$here/build" -j "$jobs" --output-on-failure || status=1
echo "== sanitizer build: unit tests"
ASAN_OPTIONS=detect_leaks=0:handle_segv=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-sanitize" -L unit -j "$jobs" --output-on-failure || status=1
echo "== thread sanitizer build: the agent's and the controller's unit tests"
# halt_on_error: a report fails its test, also inside a test's child process,
# which ends with _exit. die_after_fork=0: the controller's tests start threads
# in children forked from a process with threads; ThreadSanitizer watches only
# the children forked from a single thread, as the one-link test's is. No
# suppressions: no JVM is loaded in these tests.
TSAN_OPTIONS=halt_on_error=1:die_after_fork=0:second_deadlock_stack=1 \
  ctest --test-dir "$here/build-tsan" -L tsan -j "$jobs" --output-on-failure || status=1
echo "== fuzz build: smoke run of every fuzz target"
ctest --test-dir "$here/build-fuzz" -L fuzz -j 3 --output-on-failure || status=1
exit $status
