# The cross set-up every toolchain file of this folder shares: Debian's cross compiler for
# FIELDPOLL_CROSS_TRIPLET, the target's libraries from Debian's multiarch packages (for
# example libcurl4-openssl-dev:armhf), which live beside the native ones under /usr, and
# the target's programs run under qemu user-mode emulation (FIELDPOLL_CROSS_QEMU).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${FIELDPOLL_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${FIELDPOLL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FIELDPOLL_CROSS_TRIPLET}-g++)

# The cross toolchain's own C library, then the multiarch tree. Programs (the
# build tools) come from the host; libraries, headers and CMake package files
# only from the target's side, so a native x86_64 copy is never picked up.
set(CMAKE_FIND_ROOT_PATH /usr/${FIELDPOLL_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_INCLUDE_PATH /usr/include/${FIELDPOLL_CROSS_TRIPLET})
set(CMAKE_LIBRARY_PATH /usr/lib/${FIELDPOLL_CROSS_TRIPLET})

# pkg-config (FindCURL asks it first) must read the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${FIELDPOLL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# Test binaries, and gtest_discover_tests listing them, run under user-mode
# emulation with the target's runtime of the multiarch packages (libc6:armhf and
# the rest under /lib/TRIPLET), as on a board. Not with -L /usr/TRIPLET: that
# takes the dynamic loader from the cross toolchain's C library but libc.so.6
# from the multiarch package, whose Debian revisions differ, and such a pair
# hangs in pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR ${FIELDPOLL_CROSS_QEMU};-L;/)
