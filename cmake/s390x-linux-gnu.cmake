# Cross-compiles for 64-bit IBM Z (s390x), big-endian Linux with Debian's cross compiler
# (g++-s390x-linux-gnu); debian-cross.cmake says what the Linux cross builds share.
#
#   cmake --workflow --preset s390x

set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
