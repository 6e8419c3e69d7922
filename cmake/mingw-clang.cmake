# Cross toolchain: clang 19 and lld 19 for x86_64-w64-mingw32 on Debian's MinGW-w64 posix runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TORVANE_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_C_COMPILER_TARGET ${TORVANE_TRIPLE})
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET ${TORVANE_TRIPLE})
set(CMAKE_RC_COMPILER ${TORVANE_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${TORVANE_TRIPLE}-ar)
set(CMAKE_RANLIB /usr/bin/${TORVANE_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${TORVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The C and C++ run times go in statically: the launcher must run with nothing beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld-19 -static -pthread")
