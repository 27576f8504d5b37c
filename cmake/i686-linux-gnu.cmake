# Cross-compiles for 32-bit x86 (i686) Linux with Debian's cross compiler
# (g++-i686-linux-gnu); debian-cross.cmake says what the Linux cross builds share.
#
#   cmake --workflow --preset i686

set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
