#!/bin/sh
# Fails when the library exports anything beyond its documented interface: its
# classes (HY_*, Finalizable, with their vtables and type information), the HY_*
# functions and operators, initialize_hyla_dll, finalize_hyla_dll and
# hyla_debug_level.
lib="$1"
[ -f "$lib" ] || { echo "no library: $lib"; exit 1; }
extra=$(nm -DC --defined-only "$lib" | cut -c20- |
  grep -v -E '^(HY_|Finalizable|operator<<\(std::ostream&, HY_|(vtable|typeinfo|typeinfo name) for (HY_|Finalizable))' |
  grep -v -x -E 'initialize_hyla_dll|finalize_hyla_dll|hyla_debug_level')
if [ -n "$extra" ]; then
  echo "unexpected exports:"
  echo "$extra"
  exit 1
fi
for sym in initialize_hyla_dll finalize_hyla_dll hyla_debug_level HY_SetjmpEnv \
           HY_ErrorDetected 'HY_LinkList::append(void\*)'; do
  nm -DC --defined-only "$lib" | grep -q " $sym" || { echo "missing export: $sym"; exit 1; }
done
echo "exports ok"
