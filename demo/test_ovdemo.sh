#!/usr/bin/env bash
# The demo writes its log file where the setting says, with time stamps, and reports it.
set -eu
demo=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(ORVANE_DEBUG="logfile(timestamp,name($dir/demo-%u.log)),launcher:2" "$demo" one two 2>&1)
log="$dir/demo-$(id -un).log"
echo "$out"
grep -qF "the log of this run is $log" <<<"$out"
grep -q '^\[[0-9-]*T[0-9:]*\] launcher: ovdemo started with 2 argument(s)$' "$log"
grep -q 'launcher: argument 2: two' "$log"
grep -q 'launcher: ovdemo done' "$log"
echo "demo log ok"
