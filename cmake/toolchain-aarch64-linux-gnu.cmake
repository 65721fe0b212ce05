# Cross build for 64-bit ARM Linux (Raspberry Pi, Jetson and ROCK boards) with Debian's
# cross compiler (g++-aarch64-linux-gnu); the test programs run under qemu-user.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# tools/setup.sh --arch arm64 installs what this needs and configures with it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Debian's multiarch layout: arm64 libraries in /usr/lib/aarch64-linux-gnu, the C library
# and the compiler's runtime in /usr/aarch64-linux-gnu. Programs found are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest, test discovery and the build steps that run a built program go through this.
find_program(KORVANE_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The programs load the cross toolchain's C library beside its own loader: the multiarch
# arm64 C library that zlib's arm64 package brings in (/lib/aarch64-linux-gnu) carries another
# build of glibc, and that loader with that C library hangs every new thread.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

# Only GoogleTest comes as an arm64 package (libgtest-dev:arm64, a static library with no
# dependencies). spdlog and fmt are used header-only: their arm64 packages would pull in
# the arm64 C library, which must carry the same version as the native one and so would
# force upgrades of the build machine's own packages.
set(KORVANE_SPDLOG_HEADER_ONLY ON CACHE BOOL "Use spdlog and fmt as header-only libraries")
