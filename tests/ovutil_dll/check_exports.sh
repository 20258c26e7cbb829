#!/bin/sh
# Fails when the given shared library exports a defined dynamic symbol whose name
# is not UT_* or ut_orvane_*, listing each offender.
# Usage: check_exports.sh <library>
lib=$1
if [ ! -f "$lib" ]; then
  echo "check_exports: no library at '$lib'" >&2
  exit 2
fi
symbols=$(nm -D --defined-only "$lib") || { echo "check_exports: nm failed on $lib" >&2; exit 2; }
if [ -z "$symbols" ]; then
  echo "check_exports: $lib exports nothing" >&2
  exit 1
fi
bad=$(printf '%s\n' "$symbols" | awk 'NF >= 3 { print $3 }' |
      grep -v -E '^(UT_|ut_orvane_)')
if [ -n "$bad" ]; then
  echo "check_exports: $lib exports symbols outside UT_* and ut_orvane_*:" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
echo "check_exports: $(printf '%s\n' "$symbols" | wc -l) symbols, all UT_* or ut_orvane_*"
