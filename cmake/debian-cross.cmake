# What the three Linux cross builds share: Debian's cross compilers for
# TRIPLET (package g++-TRIPLET), its headers and libraries only, and an
# emulator that runs what they make. Each toolchain file beside this one sets
# CMAKE_SYSTEM_PROCESSOR and cross_triplet, then includes it. Flags that every
# such build needs, wherever it runs (the static link, SSE2 arithmetic on
# 32-bit x86), are in ProjectOptions.cmake; Qemu.cmake runs the tests.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

# Headers and libraries come from the target's tree only; programs that the
# build itself runs (python3, tmux) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
