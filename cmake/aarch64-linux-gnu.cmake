# Cross build for Linux AArch64 with Debian's aarch64-linux-gnu toolchain;
# test binaries run under qemu-aarch64 with the target's libraries.
# The editor's libraries (cairo, FreeType, Xlib) are Debian's arm64 packages,
# installed beside the amd64 ones (multiarch, tools/setup.sh) and found with
# pkg-config in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The cross toolchain's own folder and the multiarch root, whose library
# folders CMake searches under the target's architecture only.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} /)
unset(ENV{PKG_CONFIG_PATH})

# The arm64 loader, libc and libstdc++ of Debian's multiarch packages, found
# where an arm64 system has them. (With the cross toolchain's folder as
# prefix, -L /usr/aarch64-linux-gnu, qemu 7.2 hangs a forked child before it
# runs, so tests that start Xvfb could not.)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
