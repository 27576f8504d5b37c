# The tests of a Linux build for another processor (included by
# Dialogues.cmake when the build cross-compiles for Linux).
#
# The programs are linked statically (ProjectOptions.cmake), so they need
# neither the target's loader nor its libraries. Where this machine runs them
# itself (32-bit x86 on an x86-64 kernel that accepts 32-bit programs), they
# run natively; otherwise every program runs under Debian's user-mode
# emulator for that processor (package qemu-user, the commands
# qemu-PROCESSOR). A program built here and started at configure time decides
# which, so a kernel without 32-bit support falls back to the emulator rather
# than failing every test.

set(qemu_processor ${CMAKE_SYSTEM_PROCESSOR})
if(qemu_processor MATCHES "^i[3-6]86$")
  set(qemu_processor i386)
endif()

set(probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/run-probe)
file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
try_compile(probe_built ${probe_dir}/build ${probe_dir}/probe.cpp
            LINK_OPTIONS -static COPY_FILE ${probe_dir}/probe
            OUTPUT_VARIABLE probe_log)
if(NOT probe_built)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot link a static program:\n${probe_log}")
endif()
execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE probe_status
                OUTPUT_QUIET ERROR_QUIET)

if(probe_status STREQUAL "0")
  set(runs_as "natively")
else()
  find_program(QEMU_USER NAMES qemu-${qemu_processor} qemu-${qemu_processor}-static
               DOC "User-mode emulator that runs the ${CMAKE_SYSTEM_PROCESSOR} programs")
  if(NOT QEMU_USER)
    message(FATAL_ERROR "qemu-${qemu_processor} not found: this machine cannot run"
                        " ${CMAKE_SYSTEM_PROCESSOR} programs itself, and the tests run them"
                        " under the emulator (Debian: apt-get install qemu-user)")
  endif()
  if(NOT DIALOGUE_WRAPPER)
    set(DIALOGUE_WRAPPER ${QEMU_USER})
  endif()
  set(runs_as "under ${QEMU_USER}")
endif()
message(STATUS "The ${CMAKE_SYSTEM_PROCESSOR} programs of the tests run ${runs_as}")
set(DIALOGUE_PLATFORM ${CMAKE_SYSTEM_PROCESSOR})

include(${CMAKE_CURRENT_LIST_DIR}/PlatformComparison.cmake)
