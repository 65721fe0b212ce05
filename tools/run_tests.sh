#!/usr/bin/env bash
# Builds the project and runs every test: the C++ suite through CTest, then the Python
# suite through pytest on Debian's /usr/bin/python3. Exits non-zero on any failure.
#
#   tools/run_tests.sh                  ordinary build in build/
#   tools/run_tests.sh --sanitize address   ASan+UBSan build in build-asan/
#   tools/run_tests.sh --sanitize thread    TSan build in build-tsan/: the C++ test programs
#                                           labelled threaded (those that run threads of
#                                           our own: capture, processing, pipeline and its
#                                           pool, frame queue, AlgoShare, device models),
#                                           with the OpenMP loops serial (KORVANE_OPENMP=OFF):
#                                           libgomp is not instrumented, so TSan would report
#                                           every hand-over inside an OpenMP team as a race
#   tools/run_tests.sh --arch arm64         arm64 cross build in build-arm64/; the tests
#                                           labelled arm64 (algorithms, vector against
#                                           scalar, parsers) under qemu-user, without the
#                                           simulated-scene suites
#   tools/run_tests.sh --arch arm64 --all   the same build; every C++ test under qemu-user
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
sanitizer=""
arch=""
all=0
while (($#)); do
  case "$1" in
    --sanitize) sanitizer=${2:?address or thread}; shift 2 ;;
    --arch) arch=${2:?arm64}; shift 2 ;;
    --all) all=1; shift ;;
    *) echo "unknown option '$1'" >&2; exit 2 ;;
  esac
done

if [ -n "$arch" ]; then
  [ "$arch" = arm64 ] || { echo "unknown architecture '$arch' (known: arm64)" >&2; exit 2; }
  [ -z "$sanitizer" ] || { echo "--arch and --sanitize do not combine" >&2; exit 2; }
  build=$root/build-arm64
  "$root/tools/setup.sh" --arch arm64 "$build" || exit 1
  if command -v file >/dev/null; then
    echo "== built for =="
    (cd "$build/lib" && file -- *.so)
  fi
  # Death tests start the test program again, which qemu-user cannot follow (the kernel
  # does not run arm64 programs by itself here).
  # Suites that render whole simulated 640 x 480 scenes (names with Simulated, VgaSensor,
  # VgaFrameDecode) take minutes each under emulation: the default run, which CI makes,
  # leaves them out; --all runs them.
  if [ $all -eq 0 ]; then
    selection=(-L arm64 -E 'DeathTest|Simulated|VgaSensor|VgaFrameDecode')
  else
    selection=(-E 'DeathTest')
  fi
  echo "== C++ tests on arm64 (ctest under qemu-user) =="
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${selection[@]}" 2>&1 |
    grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+: )'
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then echo "ALL TESTS PASSED"; exit 0; fi
  echo "TESTS FAILED"
  exit 1
fi

case "$sanitizer" in
  "") build=$root/build ;;
  address) build=$root/build-asan ;;
  thread) build=$root/build-tsan ;;
  *) echo "unknown sanitizer '$sanitizer'" >&2; exit 2 ;;
esac

cmake_options=(-DKORVANE_SANITIZER="$sanitizer")
if [ "$sanitizer" = "thread" ]; then cmake_options+=(-DKORVANE_OPENMP=OFF); fi
"$root/tools/setup.sh" "$build" "${cmake_options[@]}" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

selection=()
if [ "$sanitizer" = "thread" ]; then selection=(-L threaded); fi

status=0
echo "== C++ tests (ctest) =="
# Passing tests are summarised; failing ones print their whole output.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${selection[@]}" 2>&1 |
  grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+: )'
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

if [ "$sanitizer" != "thread" ]; then
  echo "== Python tests (pytest) =="
  pyenv=(env "PYTHONPATH=$build/lib" "KORVANE_BUILD_DIR=$build")
  if [ "$sanitizer" = "address" ]; then
    # The interpreter itself is not instrumented: preload the runtimes and leave leak
    # checking to the C++ suite (CPython keeps objects alive until exit by design).
    pyenv+=("LD_PRELOAD=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  fi
  "${pyenv[@]}" /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/python" </dev/null
  [ $? -eq 0 ] || status=1
fi

if [ $status -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "TESTS FAILED"; fi
exit $status
