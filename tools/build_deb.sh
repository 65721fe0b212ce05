#!/usr/bin/env bash
# Builds the Debian package korvane-tof_<version>_<arch>.deb from the install rules into
# build-deb/ (or the directory given as $1, with any further arguments passed to cmake),
# then checks it with lintian. The package installs under /usr, so the tree is configured
# with that prefix and Debian's build flags; tests and benchmarks are left out.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
shift || true

# Debian's compiler and linker flags with every hardening feature, as dpkg chooses them
# for the machine's architecture. CMake reads no CPPFLAGS: they go in front of the rest.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
eval "$(dpkg-buildflags --export=sh)"
"$root/tools/setup.sh" "$build" -DCMAKE_INSTALL_PREFIX=/usr -DKORVANE_BUILD_TESTS=OFF \
    -DKORVANE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
    -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@"
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/korvane-tof_*.deb)
echo "package: $package"
lintian --info "$package"
