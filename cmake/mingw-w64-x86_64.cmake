# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX thread model, so that
# std::thread and std::mutex work). Use:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Programs are linked statically: they need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PEREKOD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PEREKOD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PEREKOD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PEREKOD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PEREKOD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run on Linux through wine (tests, cross-checks).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
