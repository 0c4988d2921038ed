# What both MinGW-w64 toolchain files share; they set DVRFETCH_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships each MinGW-w64 compiler with two thread models; the posix one gives us
# std::thread and std::mutex, which the engine and the stand-in library need.
set(CMAKE_C_COMPILER ${DVRFETCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DVRFETCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DVRFETCH_MINGW_TRIPLE}-windres)

# Libraries and packages come from the MinGW sysroot only, never from the Linux system.
# (The header-only libraries we take from Debian are handled in cmake/CrossHeaderOnly.cmake.)
set(CMAKE_FIND_ROOT_PATH /usr/${DVRFETCH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and DLLs carry libstdc++, libgcc and winpthread inside them, so they run on a
# Windows with nothing else installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
