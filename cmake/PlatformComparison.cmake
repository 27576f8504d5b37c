# platform.random-inputs, the test of every build for another processor
# (included by Qemu.cmake and Node.cmake): the programs of this build against
# those of a build for this machine, on the same seeded random input for
# every routine and program, drawn from what each one's cases type
# (tools/compare_platforms.py). The reference is
# built here, in reference/ (a build of the same sources with the host's
# compiler and no tests), unless REFERENCE_BIN_DIR names the bin directory
# of one already built, as .ci/run does with its default build. Its cost
# follows COMPARE_COUNT, the inputs of each target that reads input (one
# that reads nothing runs twice): under qemu-user, about 50 s on two
# processors at 100 and about 17 s at 30; under node, see Node.cmake.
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
  # It runs as many dialogues at once as there are processors: while the
  # presets' other tests run two at once, it runs alone, which under node on
  # two processors took 43 s with the rest where both at once took 50.
  set_tests_properties(platform.random-inputs PROPERTIES RUN_SERIAL TRUE)
  # Each of its runs has its step; the test as a whole, thirty seconds an
  # input on top of DIALOGUE_TIMEOUT, which is too little for this one test
  # on a busy machine: under node, an input of every target took 21 s on two
  # processors shared with twelve busy loops, 1 s with none.
  math(EXPR timeout "(${DIALOGUE_TIMEOUT} + 30 * ${COMPARE_COUNT}) * ${DIALOGUE_SLOWDOWN}")
  set_tests_properties(platform.random-inputs PROPERTIES TIMEOUT ${timeout})
endfunction()
