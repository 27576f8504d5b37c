# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix-thread
# variant, g++-mingw-w64-x86-64-posix). The executables then run here under
# Wine (wine64). Flags that every MinGW build needs, wherever it runs, are in
# ProjectOptions.cmake; this file only names the tools and where to look.
#
#   cmake --preset mingw && cmake --build --preset mingw

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Headers and libraries come from the MinGW tree only; programs that the build
# itself runs (python3, tmux) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs what the build makes. Debian 12 installs its 64-bit loader as
# /usr/lib/wine/wine64, outside PATH; newer Wine calls it wine. It is not made
# CMAKE_CROSSCOMPILING_EMULATOR, which CMake puts in front of what a test
# runs: the tests run Python, and WINE_LOADER names the loader for whatever
# runs the programs.
find_program(WINE_LOADER NAMES wine64 wine PATHS /usr/lib/wine
             DOC "Wine loader that runs the Windows executables")
