#!/usr/bin/env bash
# Builds the Debian package korvane-tof_<version>_<arch>.deb from the install rules into
# build-deb/ (or the directory given as $1, with any further arguments passed to cmake),
# then checks it with lintian. The package installs under /usr, so the tree is configured
# with that prefix; tests and benchmarks are left out.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
shift || true
"$root/tools/setup.sh" "$build" -DCMAKE_INSTALL_PREFIX=/usr -DKORVANE_BUILD_TESTS=OFF \
    -DKORVANE_BUILD_BENCHMARKS=OFF "$@"
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/korvane-tof_*.deb)
echo "package: $package"
lintian --info "$package"
