# 64-bit Windows from Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix). Test programs run under
# Wine through scripts/wine-run.sh.
set(DVRFETCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# asio and GoogleTest produce objects with more sections than the default COFF format holds.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

cmake_path(SET CMAKE_CROSSCOMPILING_EMULATOR NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
