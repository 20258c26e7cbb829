#!/bin/sh
# Fails unless the controller library exports exactly the CO_* functions that
# its public header declares: nothing else, and none of them missing.
# Usage: check_exports.sh <library> <header>
lib=$1
header=$2
if [ ! -f "$lib" ] || [ ! -f "$header" ]; then
  echo "check_exports: missing '$lib' or '$header'" >&2
  exit 2
fi
exported=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sort) ||
  { echo "check_exports: nm failed on $lib" >&2; exit 2; }
declared=$(grep -o 'CO_[A-Za-z]*(' "$header" | tr -d '(' | sort -u)
if [ "$exported" != "$declared" ]; then
  echo "check_exports: exported and declared differ (< exported only, > declared only):" >&2
  listed=$(mktemp)
  printf '%s\n' "$exported" > "$listed"
  printf '%s\n' "$declared" | diff "$listed" - >&2
  rm -f "$listed"
  exit 1
fi
echo "check_exports: $(printf '%s\n' "$exported" | wc -l) symbols, exactly the declared CO_*"
