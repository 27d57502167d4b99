# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Small code: size-optimised, each function and datum in a section of its own so
# that the linker drops what nothing uses, no exceptions (nothing catches one; the
# library's throw paths end in the runtime error box, app/NoThrow.cpp), no run-time
# type information (nothing asks a type at run time), no locks around local statics
# (they are made on the window thread; the extraction's workers use none).
# Our C++ is built with -Oz (smaller than -Os by 2 KB: encodings chosen for their size),
# without frame pointers (this target keeps them by default; 0.7 KB) and without jump
# tables (a table is an absolute address per case, each one a relocation too), and without
# inlining a function into its only caller merely because it has one caller (1.5 KB less
# here; the size heuristics still inline what is smaller inlined); its time
# goes to system calls, while the hot loops, zlib's inflate and CRC, are C and keep -Os
# (and -O2 for the CRC). (libjpeg grows without frame pointers, so it keeps them.)
# (Set as the cache entries themselves: CMake would append its own -O3 to _INIT values.)
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables"
    CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE
    "-Oz -fomit-frame-pointer -fno-jump-tables -fno-inline-functions-called-once -DNDEBUG -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-exceptions -fno-rtti -fno-threadsafe-statics"
    CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--gc-sections")
