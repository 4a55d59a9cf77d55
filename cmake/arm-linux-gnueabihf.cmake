# Cross-compiles for 32-bit ARM Linux with hardware floating point (Debian armhf,
# Raspberry Pi OS 32-bit) with Debian's cross compiler, against
# the armhf libraries of the multiarch packages (libcurl4-openssl-dev:armhf,
# libsystemd-dev:armhf, libc-ares-dev:armhf, libgtest-dev:armhf).
#   cmake --preset armhf   (or -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake)
# The top-level CMakeLists.txt gives every 32-bit build a 64-bit time_t.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(FIELDPOLL_CROSS_TRIPLET arm-linux-gnueabihf)
set(FIELDPOLL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
