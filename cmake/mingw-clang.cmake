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

# The universal C run time, imported from the system's ucrtbase.dll by that name: its start-up
# splits the command line as the main executable's own run time does, where msvcrt.dll keeps an
# older rule for a doubled double quote. The headers must describe the run time that is linked.
set(TORVANE_UCRT_FLAGS "-D__MSVCRT_VERSION__=0xE00")
set(CMAKE_C_FLAGS_INIT "${TORVANE_UCRT_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TORVANE_UCRT_FLAGS}")

# The C++ run time and MinGW's start-up go in statically: the launcher must run with nothing
# beside it, and the C run time is the system's own. -lucrtbase makes clang's driver leave its
# default msvcrt out. winpthreads, built for msvcrt, calls _setjmp, which ucrtbase does not
# export; the compiler's own intrinsic stands in for it. Programs and DLLs link alike.
set(TORVANE_LINK_FLAGS
  "-fuse-ld=lld-19 -static -pthread -lucrtbase -Wl,--Xlink=-alternatename:_setjmp=__intrinsic_setjmp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TORVANE_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TORVANE_LINK_FLAGS}")
