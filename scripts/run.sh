#!/usr/bin/env bash
# Sets up, builds, installs the product tree into build/install and runs the main job:
# DemoApp analysed by the engine in a real JVM, started by the installed ovlauncher
# beside the companion Connection Manager (demo/run_demo.py). Arguments go to
# run_demo.py (for example the number of rounds of work, default 20).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" plain
build="$here/build"
cmake --install "$build" --prefix "$build/install" >/dev/null
exec python3 "$here/demo/run_demo.py" --home "$build/install" --classes "$build/demo/app" "$@"
