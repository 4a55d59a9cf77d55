# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler, against the
# arm64 libraries of Debian's multiarch packages (libcurl4-openssl-dev:arm64,
# libsystemd-dev:arm64, libc-ares-dev:arm64, libgtest-dev:arm64), which live beside the
# native ones under /usr.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross toolchain's own C library, then the multiarch tree. Programs (the
# build tools) come from the host; libraries, headers and CMake package files
# only from the arm64 side, so a native x86_64 copy is never picked up.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_INCLUDE_PATH /usr/include/aarch64-linux-gnu)
set(CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-gnu)

# pkg-config (FindCURL asks it first) must read the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Test binaries, and gtest_discover_tests listing them, run under user-mode
# emulation with the arm64 runtime of the multiarch packages (libc6:arm64 and
# the rest under /lib/aarch64-linux-gnu), as on a board. Not with
# -L /usr/aarch64-linux-gnu: that takes the dynamic loader from the cross
# toolchain's C library but libc.so.6 from libc6:arm64, whose Debian revisions
# differ, and such a pair hangs in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
