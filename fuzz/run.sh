#!/usr/bin/env bash
# Fuzzes one target for as long as asked: fuzz/run.sh <name> [seconds] [libFuzzer flags...]
# (default 600 seconds). Builds build-fuzz first. The inputs it finds go to
# build-fuzz/fuzz/runs/<name>/corpus, a crash to build-fuzz/fuzz/runs/<name>/crash-*;
# the seeds in fuzz/corpus/<name> are read, never written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 <name> [seconds] [libFuzzer flags...]" >&2
  ls "$here/fuzz"/*.cpp | sed 's|.*/||; s|\.cpp$||' >&2
  exit 2
fi
name=$1
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
"$here/scripts/setup.sh" fuzz >/dev/null
target="$here/build-fuzz/fuzz/fuzz_$name"
[ -x "$target" ] || { echo "no target fuzz_$name" >&2; exit 2; }
runs="$here/build-fuzz/fuzz/runs/$name"
mkdir -p "$runs/corpus"
flags=(-max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048
       -print_final_stats=1 -artifact_prefix="$runs/")
[ -f "$here/fuzz/dict/$name.dict" ] && flags+=(-dict="$here/fuzz/dict/$name.dict")
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  exec "$target" "${flags[@]}" "$@" "$runs/corpus" "$here/fuzz/corpus/$name"
