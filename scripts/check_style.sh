#!/usr/bin/env bash
# The house style, checked: "format" runs clang-format over every C and C++ source that
# git tracks and fails on the first difference; "tidy <build dir>" runs clang-tidy with the
# root .clang-tidy over every C++ source of that build's compile_commands.json.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
sources() {
  git ls-files -- '*.c' '*.cpp' '*.h' '*.cc'
}
case "${1:-}" in
  format)
    sources | xargs clang-format --dry-run --Werror ;;
  tidy)
    build=${2:?usage: $0 tidy <build dir>}
    log=$(mktemp)
    run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
        "$here/(src|tests|companions|bench|demo|fuzz)/.*\.cpp$" >"$log" 2>&1
    status=$?
    # Only the findings and the files they are in; the progress lines say nothing.
    grep -E "(warning|error):" -A3 "$log" | sed 's/\x1b\[[0-9;]*m//g'
    rm -f "$log"
    exit $status ;;
  *) echo "usage: $0 format | tidy <build dir>" >&2; exit 2 ;;
esac
