#!/bin/sh
# check_exports.sh <library> <name>...: the library's defined dynamic symbols
# are exactly the names given (in sorted order).
library=$1
shift
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$actual" != "$expected" ]; then
    echo "exports of $library: '$actual', expected '$expected'"
    exit 1
fi
