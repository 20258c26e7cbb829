#!/usr/bin/env bash
# Sets up, builds, and runs the main job: DemoApp analysed by the engine in a real
# JVM beside the companion Connection Manager (demo/run_demo.py). Arguments go to
# run_demo.py (for example the number of rounds of work, default 20).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" plain
build="$here/build"
exec python3 "$here/demo/run_demo.py" --stage "$build/stage" --classes "$build/demo/app" "$@"
