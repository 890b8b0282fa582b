# Cross build for the panel: 32-bit ARM Linux, hard-float ABI, with Debian's arm-linux-gnueabihf compiler.
# The target's libraries are Debian armhf packages installed as a foreign architecture
# (scripts/setup-armhf), so they sit in the multiarch folders /usr/lib/arm-linux-gnueabihf and
# /usr/include/arm-linux-gnueabihf beside the host's own, with the arch-independent headers in /usr/include.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
# Test binaries run through qemu-arm (CMAKE_CROSSCOMPILING_EMULATOR), so gtest discovery and ctest work as on
# the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(_triplet arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triplet})

# Libraries, headers and package files come only from the target's folders; programs from the host.
# "/" is a root because the multiarch packages live under /usr, not in a separate sysroot.
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Never pick up a host (x86-64) library through a plain /usr/lib search.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config must read the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${_triplet}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# zlib (the tests' reference CRC-32): only the runtime zlib1g:armhf is installed, because zlib1g-dev:armhf
# drags in libc6-dev:armhf and with it lock-step upgrades of the host's libc6-dev, linux-libc-dev and krb5
# packages. Its headers are arch-independent and come from the host's zlib1g-dev.
if(NOT EXISTS /usr/lib/${_triplet}/libz.so AND EXISTS /usr/lib/${_triplet}/libz.so.1)
  set(ZLIB_LIBRARY /usr/lib/${_triplet}/libz.so.1 CACHE FILEPATH "zlib of the target")
endif()

# Run target programs (tests, gtest discovery) under user-mode emulation. The target's own dynamic loader
# and C library come from libc6:armhf, so no -L prefix is needed.
find_program(UPDATER_QEMU_ARM qemu-arm)
if(UPDATER_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATER_QEMU_ARM})
endif()
