# 32-bit Linux (i386) from Debian's cross compiler (g++-i686-linux-gnu) and the i386 libraries
# of a multiarch system (libsqlite3-dev:i386, libssl-dev:i386; scripts/test-i386.sh installs
# them). It exists to run the toolkit-free code and its tests where size_t and long are 32 bits,
# as they are in the x86 Windows program that loads the maker's 32-bit library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Debian keeps the i386 libraries beside the host's, in /usr/lib/i386-linux-gnu; the cross
# compiler looks there, and CMake's find_* must look there too and nowhere 64-bit.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# This machine runs no 32-bit code itself: ctest starts every test program, and GoogleTest's
# listing of their tests, through the user-mode emulator. Programs a test starts on its own
# (dvrsim, dvrfetch-cli) reach it through the kernel's binfmt_misc entry that
# scripts/test-i386.sh registers.
find_program(DVRFETCH_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DVRFETCH_QEMU_I386})
