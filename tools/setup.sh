#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages (idempotent), then
# configures and builds the project into build/ (or the directory given as $1, with
# any further arguments passed to cmake).
#
#   tools/setup.sh [BUILD_DIR [CMAKE_ARGS...]]                native build
#   tools/setup.sh --arch arm64 [BUILD_DIR [CMAKE_ARGS...]]   cross build for arm64 into
#                                                             build-arm64/ (tests run under qemu-user)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libspdlog-dev libfmt-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pil
  libopencv-core-dev zlib1g-dev
  clang libclang-rt-14-dev
  file lintian
  python3-aiohttp chromium
  python3-matplotlib
)

# The arm64 cross build: Debian's cross compiler, qemu-user to run what it builds, and the
# arm64 GoogleTest and zlib through multiarch. It needs no other arm64 package: spdlog, fmt and
# OpenCV's intrinsics are taken from the native packages' headers (see
# cmake/toolchain-aarch64-linux-gnu.cmake), and the benchmarks and the Python module are
# left out.
arm64_packages=(g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libgmock-dev:arm64 zlib1g-dev:arm64)

arch=""
if [ "${1:-}" = "--arch" ]; then
  arch=${2:?--arch needs a value: arm64}
  shift 2
fi
case "$arch" in
  "" | arm64) ;;
  *) echo "setup: unknown architecture '$arch' (known: arm64)" >&2; exit 2 ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
# The viewer's page libraries come from npm. A Node.js installed from elsewhere brings its
# own npm, which Debian's npm package would conflict with, so Debian's is installed only
# when there is no npm at all.
if ! command -v npm >/dev/null; then missing+=(npm); fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

if [ "$arch" = arm64 ]; then
  mapfile -t missing < <(missing_of "${arm64_packages[@]}")
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      "${sudo_cmd[@]}" dpkg --add-architecture arm64
    fi
    "${sudo_cmd[@]}" apt-get update -q
    # An arm64 package of a multiarch library must carry the same version as its native
    # twin, so apt upgrades native libraries (the C library, and through it Kerberos, OpenSSL,
    # the kernel headers) to the versions the release serves now when their arm64 twins come
    # in. Those are the release's own updates and keep the native build working; a plan that
    # would remove a native package is refused instead.
    plan=$("${sudo_cmd[@]}" apt-get install -s -q --no-install-recommends "${missing[@]}" </dev/null)
    removed=$(grep -E '^Remv ' <<<"$plan" || true)
    if [ -n "$removed" ]; then
      echo "setup: installing the arm64 packages would remove native packages; refused:" >&2
      echo "$removed" >&2
      exit 1
    fi
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  fi
fi

root=$(cd "$(dirname "$0")/.." && pwd)

# The viewer's page libraries (three.js), at the versions of viewer/package-lock.json,
# served by the viewer itself; installed again only when the lock file changes.
viewer_stamp=$root/viewer/node_modules/.installed-package-lock.json
if [ -z "$arch" ] && ! cmp -s "$root/viewer/package-lock.json" "$viewer_stamp"; then
  echo "setup: installing the viewer's npm packages"
  npm ci --prefix "$root/viewer" --no-audit --no-fund --loglevel=error
  cp "$root/viewer/package-lock.json" "$viewer_stamp"
fi

cmake_args=(-G Ninja)
if [ "$arch" = arm64 ]; then
  build=${1:-$root/build-arm64}
  cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux-gnu.cmake"
               -DKORVANE_BUILD_PYTHON=OFF -DKORVANE_BUILD_BENCHMARKS=OFF)
else
  build=${1:-$root/build}
  cmake_args+=(-DPython3_EXECUTABLE=/usr/bin/python3)
fi
shift || true
cmake -S "$root" -B "$build" "${cmake_args[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
