#!/usr/bin/env bash
# Builds the project and runs the demo on Debian's /usr/bin/python3: by default the
# simulated 640 x 480 module (dual frequency) for 5 s; --camera hqvga for the 240 x 180
# camera; every option: tools/run_demo.sh --help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
KORVANE_BUILD_DIR="$root/build" PYTHONPATH="$root/build/lib" exec /usr/bin/python3 "$root/examples/demo.py" "$@"
