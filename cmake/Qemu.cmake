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

# platform.random-inputs: the programs of this build against those of a build
# for this machine, on the same seeded random input for every routine and
# program (tools/compare_platforms.py). The reference is built here, in
# reference/ (a build of the same sources with the host's compiler and no
# tests), unless REFERENCE_BIN_DIR names the bin directory of one already
# built, as .ci/run does with its default build. Its cost follows
# COMPARE_COUNT, the inputs of each target that reads input (one that reads
# nothing runs twice): under qemu-user, about 50 s on two processors at 100
# and about 17 s at 30.
set(REFERENCE_BIN_DIR "" CACHE PATH
    "bin directory of this machine's build that platform.random-inputs compares with (empty: built in reference/)")
set(COMPARE_COUNT 100 CACHE STRING
    "Random inputs per routine or program in platform.random-inputs")

function(add_platform_comparison)
  if(NOT COMPARE_COUNT MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "COMPARE_COUNT must be a whole number above 0, not \"${COMPARE_COUNT}\"")
  endif()
  set(reference ${REFERENCE_BIN_DIR})
  if(NOT reference)
    include(ExternalProject)
    ExternalProject_Add(reference
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${PROJECT_BINARY_DIR}/reference
      CMAKE_ARGS -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
      INSTALL_COMMAND ""
      BUILD_ALWAYS TRUE)
    set(reference ${PROJECT_BINARY_DIR}/reference/bin)
  endif()
  dialogue_test(platform.random-inputs
                ${DIALOGUE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/compare_platforms.py
                --reference ${reference} --bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                --count ${COMPARE_COUNT})
endfunction()
