#!/usr/bin/env bash
# Builds the project (tools/setup.sh) and prints the latest speed and memory figures:
#   1. the frame budget of the 640 x 480 module: the whole default run and each of its
#      steps on 1 and 2 threads (bench/frame_budget.py over build/bin/frame_budget_bench);
#   2. the 240 x 180 depth against its numpy reference, in the same run
#      (bench/hqvga_numpy_reference.py --cpp build/bin/hqvga_depth_bench);
#   3. the Python path on the virtual adapter's simulated 640 x 480 module: frame rate,
#      dropped frames, processor time by thread, memory, idle processor time
#      (bench/python_path_bench.py).
# Figures are only comparable on an idle machine: each part prints the load average.
# Options: --quick (shorter runs), --skip-build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
build=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --skip-build) build=0 ;;
    *) echo "unknown option '$arg' (known: --quick, --skip-build)" >&2; exit 2 ;;
  esac
done
if [ $build -eq 1 ]; then "$root/tools/setup.sh" "$root/build"; fi
python=/usr/bin/python3
if [ $quick -eq 1 ]; then min_time=0.3; seconds=5; else min_time=1.0; seconds=10; fi

echo "== frame budget of the 640 x 480 module (build/bin/frame_budget_bench) =="
"$python" "$root/bench/frame_budget.py" --bench "$root/build/bin/frame_budget_bench" --min-time "$min_time"
echo
echo "== 240 x 180 depth against numpy =="
"$python" "$root/bench/hqvga_numpy_reference.py" --cpp "$root/build/bin/hqvga_depth_bench"
echo
echo "== Python path on the simulated 640 x 480 module =="
PYTHONPATH="$root/build/lib" "$python" "$root/bench/python_path_bench.py" --build "$root/build" --seconds "$seconds"
