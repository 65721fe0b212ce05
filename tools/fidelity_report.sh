#!/usr/bin/env bash
# The depth-fidelity report: builds the project, runs the simulated 640 x 480 module with
# every systematic error injected and its calibration loaded through the depth library's
# C interface (default configuration, filters off, each correction off), and writes the
# tables (fidelity.md) and plots (PNG) into the output directory.
#
#   tools/fidelity_report.sh [--output DIR] [--frames N] [--docs]
#
# --output  where to write (default fidelity_output/); --frames  measured frames per scene
# and setting (default 16); --docs  also copy the plots into docs/fidelity/ for the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=fidelity_output
frames=16
docs=()
while (($#)); do
  case "$1" in
    --output) output=${2:?--output needs a directory}; shift 2 ;;
    --frames) frames=${2:?--frames needs a number}; shift 2 ;;
    --docs) docs=(--docs "$root/docs/fidelity"); shift ;;
    -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "fidelity_report: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
done
"$root/tools/setup.sh" "$root/build"
"$root/build/bin/korvane_fidelity_report" --output "$output" --frames "$frames"
/usr/bin/python3 "$root/tools/fidelity/fidelity_plots.py" "$output" "${docs[@]}"
