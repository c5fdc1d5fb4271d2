# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread and
# its kin need). The programs link the C++ runtime and winpthreads in, so an
# .exe runs on a Windows machine (and under Wine) without MinGW's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HALV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HALV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs run under Wine where it is installed (ctest prepends it).
find_program(HALV_WINE NAMES wine)
if(HALV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALV_WINE})
endif()
