#!/usr/bin/env bash
# Sets up, builds, and runs the main job: DemoApp analysed by the engine in a real
# JVM beside the companion Connection Manager (demo/run_demo.py). Arguments go to
# run_demo.py (for example the number of rounds of work, default 20).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" plain
build="$here/build"
# Until the staged agent asks the JVM for its events, the agent copy with the JVMTI
# event source connected (built by the agent's tests) serves in its place.
wired="$build/tests/orvaneagent_dll/test_jvmti_jvm/wired"
agent=()
if [ -e "$wired/liborvaneagent.so" ]; then
  agent=(--agent-dir "$wired")
fi
exec python3 "$here/demo/run_demo.py" --stage "$build/stage" --classes "$build/demo/app" \
  "${agent[@]}" "$@"
