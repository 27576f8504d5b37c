# Cross-compiles for 64-bit ARM (ARM64, aarch64) Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); debian-cross.cmake says what the Linux cross builds share.
#
#   cmake --workflow --preset aarch64

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
