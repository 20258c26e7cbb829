#!/usr/bin/env bash
# Installs what the build and the tests need and is missing, then configures and
# builds the product tree. Usage: scripts/setup.sh [plain|sanitize|fuzz|tsan|all]
# (fuzz: the libFuzzer targets of fuzz/ in build-fuzz, built with clang; tsan: the
# agent's and the controller's unit tests in build-tsan, clang with ThreadSanitizer)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-plain}

packages="cmake ninja-build g++ libgtest-dev libgmock-dev libtrio-dev zlib1g-dev openjdk-17-jdk-headless python3 libxml2-utils locales clang-format clang-tidy git clang-14 libclang-rt-14-dev binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 icoutils python3-pefile tcsh dash"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
fuzz_build() {
  CC=clang-14 CXX=clang++-14 build "$here/build-fuzz" -DOV_FUZZ=ON
}
tsan_build() {
  CC=clang-14 CXX=clang++-14 build "$here/build-tsan" -DOV_TSAN=ON
}
case "$what" in
  plain)    build "$here/build" ;;
  sanitize) build "$here/build-sanitize" -DOV_SANITIZE=ON ;;
  fuzz)     fuzz_build ;;
  tsan)     tsan_build ;;
  all)      build "$here/build" & p1=$!
            build "$here/build-sanitize" -DOV_SANITIZE=ON & p2=$!
            fuzz_build & p3=$!
            tsan_build & p4=$!
            wait $p1; wait $p2; wait $p3; wait $p4 ;;
  *) echo "usage: $0 [plain|sanitize|fuzz|tsan|all]" >&2; exit 2 ;;
esac
