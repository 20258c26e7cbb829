#!/bin/sh
# Fails when the agent exports anything beyond its interface: the AG_* functions,
# Orvane_JVMPI, Orvane_JVMTI, the instrumentation natives, and the hash-table
# and hashed-record classes with their vtables and type information.
lib="$1"
[ -f "$lib" ] || { echo "no library: $lib"; exit 1; }
classes='(content_t|hash_t|AG_HashedClass|AG_HashedMethod|AG_HashedThread)'
extra=$(nm -DC --defined-only "$lib" | cut -c20- |
  grep -v -E "^(AG_[A-Za-z]+$|Orvane_JVMPI$|Orvane_JVMTI$|Java_com_vrel_orvane_agentinfo_AgentInfo_)" |
  grep -v -E "^${classes}::|^(vtable|typeinfo|typeinfo name) for ${classes}$")
if [ -n "$extra" ]; then
  echo "unexpected exports:"
  echo "$extra"
  exit 1
fi
for sym in Orvane_JVMTI Orvane_JVMPI AG_DispatchEvent AG_Suspend AG_GetOVAPIInterface AG_Lock \
           'hash_t::lookup(unsigned long)' 'vtable for AG_HashedClass'; do
  nm -DC --defined-only "$lib" | grep -q " $sym" || { echo "missing export: $sym"; exit 1; }
done
echo "exports ok"
