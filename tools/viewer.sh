#!/usr/bin/env bash
# Builds the project and starts the live viewer in the browser on Debian's /usr/bin/python3:
# it opens the camera and serves the page on http://127.0.0.1:8080/ (--host 0.0.0.0 serves
# the network). Options: tools/viewer.sh --help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build"
PYTHONPATH="$root/build/lib:$root/viewer" exec /usr/bin/python3 -m korvane_viewer "$@"
