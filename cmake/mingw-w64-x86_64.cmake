# Cross build of a 64-bit Windows zelstat.exe with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DZELSTAT_TESTS=OFF
#   cmake --build build-win
#
# The program is linked statically (libgcc, libstdc++, winpthread), so
# zelstat.exe needs only the DLLs every Windows system has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELSTAT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELSTAT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELSTAT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELSTAT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELSTAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
