# Cross-compiles for 64-bit ARM Linux (Debian arm64) with Debian's cross compiler,
# against the arm64 libraries of Debian's multiarch packages (libcurl4-openssl-dev:arm64,
# libsystemd-dev:arm64, libc-ares-dev:arm64, libgtest-dev:arm64).
#   cmake --preset arm64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FIELDPOLL_CROSS_TRIPLET aarch64-linux-gnu)
set(FIELDPOLL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
