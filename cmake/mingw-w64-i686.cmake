# 32-bit Windows from Debian's MinGW-w64 (g++-mingw-w64-i686-posix). Built and inspected only:
# running it needs a host that runs 32-bit Windows programs.
set(DVRFETCH_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
