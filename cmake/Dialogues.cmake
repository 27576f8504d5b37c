# Programs, routine runners and their dialogue tests.
#
#   add_program(NAME SOURCES...)
#       The executable NAME, and a test for every cases file NAME/tests/*.cases.
#   add_drill_program(NAME ROUTINES r1 "what r1 does" r2 "what r2 does" ...)
#       A drill program built from NAME/main.cpp, plus NAME-routine, which runs
#       any one of the listed routines by name and, given no name, lists them
#       with the words beside each. Listing a routine here is all it takes to
#       reach it from the runner and from the cases files.
#   Both install what they build into CMAKE_INSTALL_BINDIR; test builds, made
#   with add_executable, are not installed. A program is built from its own
#   sources alone, its check of the standard streams included.
#   dialogue_test(NAME SECONDS COMMAND...)
#       A test that takes about SECONDS on two processors (a whole number,
#       measured); see "Time limits" below.
#
# tools/dialogue.py is the one reader of the cases files and of the streams
# table (tests/streams.table): at configure time its "list" says what each
# file runs (the program, a routine of it or a test build), how many runs
# its cases make and which cases this platform cannot run, and a malformed
# file stops the configure with the file and line.
#
# Time limits. Each test has a budget: DIALOGUE_FACTOR times what it takes
# on two processors, and at least one step (DIALOGUE_SECONDS times
# DIALOGUE_SLOWDOWN), the time one prompt may take to appear. For the
# dialogue tests what they take is their number of program runs times
# DIALOGUE_RUN_MS, shared by the two processors. The driver gets the budget
# as DIALOGUE_BUDGET and, once it has run out, stops what still runs and
# reports it; the test's TIMEOUT adds DIALOGUE_MARGIN for the interpreter
# to start and to report, and is never above 600 s.
#
# Python runs the tests and nothing else: a build without them
# (-DBUILD_TESTING=OFF) needs no Python.

if(BUILD_TESTING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The interpreter itself, not a launcher in front of it (some installations
  # put a shell script on PATH that costs more than a whole dialogue case).
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE DIALOGUE_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(DIALOGUE_DRIVER ${PROJECT_SOURCE_DIR}/tools/dialogue.py)
set(DIALOGUE_STREAMS ${PROJECT_SOURCE_DIR}/tests/streams.table)

set(DIALOGUE_SECONDS 5 CACHE STRING
    "Seconds one step of a dialogue may take: a prompt to appear, or the program to end")
set(DIALOGUE_SLOWDOWN 1 CACHE STRING
    "What DIALOGUE_SECONDS is multiplied by, for programs run under a slow wrapper")
set(DIALOGUE_WRAPPER "" CACHE STRING
    "A command every program of the tests runs under, such as valgrind")
set(DIALOGUE_MODES "" CACHE STRING
    "The modes each case runs in, separated by commas (empty: all three)")
set(DIALOGUE_PLATFORM "")
if(BUILD_TESTING AND CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Wine.cmake)
elseif(BUILD_TESTING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Qemu.cmake)
endif()
# What one program run of the tests costs, in milliseconds of one processor,
# as measured with the driver on two processors: about 3.5 for the default
# build, 12 with the sanitizers, 22 under qemu-user and 45 under Wine (the
# memcheck preset sets its own figure); each default is a little above its
# measure.
if(SANITIZE)
  set(run_ms 15)
elseif(DIALOGUE_PLATFORM STREQUAL "windows")
  set(run_ms 60)
elseif(QEMU_USER AND DIALOGUE_WRAPPER STREQUAL QEMU_USER)
  set(run_ms 25)
else()
  set(run_ms 4)
endif()
# A figure set for the build directory (the memcheck preset's, say) wins; left
# empty, the figure follows the build as it is configured now, so that a
# directory configured before another wrapper or platform does not keep a
# stale one.
set(DIALOGUE_RUN_MS "" CACHE STRING
    "Milliseconds of one processor that one program run of the tests takes (empty: as measured for this build)")
if(NOT DIALOGUE_RUN_MS)
  set(DIALOGUE_RUN_MS ${run_ms})
endif()

foreach(setting DIALOGUE_SECONDS DIALOGUE_SLOWDOWN DIALOGUE_RUN_MS)
  if(NOT ${setting} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${setting} must be a whole number above 0, not \"${${setting}}\"")
  endif()
endforeach()
# Every limit of the tests derives from these.
math(EXPR DIALOGUE_STEP "${DIALOGUE_SECONDS} * ${DIALOGUE_SLOWDOWN}")
set(DIALOGUE_FACTOR 4)
set(DIALOGUE_MARGIN 5)
set(DIALOGUE_ENVIRONMENT
    DIALOGUE_SECONDS=${DIALOGUE_SECONDS} DIALOGUE_SLOWDOWN=${DIALOGUE_SLOWDOWN})
if(DIALOGUE_WRAPPER)
  list(APPEND DIALOGUE_ENVIRONMENT DIALOGUE_WRAPPER=${DIALOGUE_WRAPPER})
endif()
if(DIALOGUE_MODES)
  list(APPEND DIALOGUE_ENVIRONMENT DIALOGUE_MODES=${DIALOGUE_MODES})
endif()
if(DIALOGUE_PLATFORM)
  list(APPEND DIALOGUE_ENVIRONMENT DIALOGUE_PLATFORM=${DIALOGUE_PLATFORM})
endif()
if(DIALOGUE_PLATFORM STREQUAL "windows")
  list(APPEND DIALOGUE_ENVIRONMENT ${DIALOGUE_WINE_ENVIRONMENT})
  add_wine_fixture()
endif()

# The driver says so with status 77 when no case it was given can run here:
# CTest then reports the test as skipped, not passed.
function(dialogue_test name seconds)
  add_test(NAME ${name} COMMAND ${ARGN})
  math(EXPR budget "${DIALOGUE_FACTOR} * ${seconds}")
  if(budget LESS DIALOGUE_STEP)
    set(budget ${DIALOGUE_STEP})
  endif()
  math(EXPR timeout "${budget} + ${DIALOGUE_MARGIN}")
  if(timeout GREATER 600)
    message(WARNING "${name} would need a time-out of ${timeout} s; it gets 600 s."
            " Split its cases, or measure DIALOGUE_RUN_MS again.")
    set(timeout 600)
    math(EXPR budget "600 - ${DIALOGUE_MARGIN}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} SKIP_RETURN_CODE 77
                       ENVIRONMENT "${DIALOGUE_ENVIRONMENT};DIALOGUE_BUDGET=${budget}")
  if(DIALOGUE_PLATFORM STREQUAL "windows")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# The seconds RUNS program runs take on two processors, rounded up, into OUT.
function(dialogue_runs_seconds out runs)
  math(EXPR seconds "(${runs} * ${DIALOGUE_RUN_MS} + 1999) / 2000")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Runs the driver's "list" on ARGS; each line of the answer goes to OUT.
function(dialogue_list out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${DIALOGUE_ENVIRONMENT}
                          ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} list ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${errors}")
  endif()
  string(STRIP "${listing}" listing)
  string(REPLACE "\n" ";" listing "${listing}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The seconds the cases of ARGS take on two processors, from the runs of
# each line of the driver's "list", into OUT.
function(dialogue_seconds out)
  dialogue_list(listing ${ARGN})
  set(runs 0)
  foreach(line IN LISTS listing)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 kind)
    if(kind STREQUAL "cases")
      list(GET fields 2 count)
      math(EXPR runs "${runs} + ${count}")
    endif()
  endforeach()
  dialogue_runs_seconds(seconds ${runs})
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# NAME.dialogues runs every case of NAME/tests/*.cases and the rows of NAME
# and NAME-routine in the streams table, as many at once as there are
# processors, each on the program its "list" line names. A case this
# platform cannot run gets a test of its own, which reports itself skipped.
function(add_dialogue_cases name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB cases_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cases)
  set(rows ${name})
  if(TARGET ${name}-routine)
    list(APPEND rows ${name}-routine)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${cases_files} ${DIALOGUE_STREAMS})
  dialogue_list(listing ${cases_files} ${DIALOGUE_STREAMS} ${rows})
  set(runs 0)
  set(run_args "")
  foreach(line IN LISTS listing)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 kind)
    list(GET fields 1 target)
    if(kind STREQUAL "not-run")
      list(SUBLIST fields 2 -1 args)
      dialogue_test(${target} 1 ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run
                    --bin $<TARGET_FILE_DIR:${name}> ${args})
      continue()
    endif()
    list(GET fields 2 count)
    list(SUBLIST fields 3 -1 args)
    if(TARGET ${target})
      list(APPEND run_args ${args})
      math(EXPR runs "${runs} + ${count}")
    else()
      # A test build that this platform does not make (it says why where
      # it is defined): its cases are reported as not run, never dropped.
      get_filename_component(stem ${args} NAME_WE)
      message(STATUS "${name}/tests/${stem}.cases: ${target} is not built here; not run")
      dialogue_test(${name}.${stem} 1
                    ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run ${args} -- ${target})
      set_tests_properties(${name}.${stem} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
  dialogue_runs_seconds(seconds ${runs})
  dialogue_test(${name}.dialogues ${seconds}
                ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run
                --bin $<TARGET_FILE_DIR:${name}> ${run_args})
endfunction()

function(add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE console_drills_options)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dialogue_cases(${name})
endfunction()

function(add_drill_program name)
  cmake_parse_arguments(PARSE_ARGV 1 drill "" "" "ROUTINES")
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE console_drills_options)

  # The runner compiles the same main.cpp with its entry point renamed, and
  # links it with a table of the routines and a main that picks one by name.
  # ROUTINES holds pairs: a routine's name, then the words of its listing
  # line, in quotes (a few words: a blank at least, so that a description
  # left out cannot pair the next name with the wrong words unnoticed).
  list(LENGTH drill_ROUTINES count)
  math(EXPR last "${count} - 1")
  set(table "")
  set(declarations "")
  foreach(i RANGE 0 ${last} 2)
    list(GET drill_ROUTINES ${i} routine)
    set(about "")
    if(i LESS last)
      math(EXPR next "${i} + 1")
      list(GET drill_ROUTINES ${next} about)
    endif()
    if(NOT routine MATCHES "^[a-z_][a-z_0-9]*$" OR NOT about MATCHES " ")
      message(FATAL_ERROR "add_drill_program(${name}): expected a routine's name, then"
              " a few words in quotes on what it does; found \"${routine}\" \"${about}\"")
    endif()
    string(REPLACE "\\" "\\\\" about "${about}")
    string(REPLACE "\"" "\\\"" about "${about}")
    string(APPEND declarations "void ${routine}();\n")
    string(APPEND table "        {\"${routine}\", \"${about}\", ${routine}},\n")
  endforeach()
  set(program ${name})
  configure_file(${PROJECT_SOURCE_DIR}/tools/routine_table.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_routine_table.cpp @ONLY)
  add_library(${name}_routines OBJECT main.cpp)
  target_compile_definitions(${name}_routines PRIVATE main=${name}_program_main)
  target_link_libraries(${name}_routines PRIVATE console_drills_options)
  add_executable(${name}-routine
                 ${PROJECT_SOURCE_DIR}/tools/routine_runner.cpp
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}_routine_table.cpp)
  target_include_directories(${name}-routine PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${name}-routine PRIVATE ${name}_routines console_drills_options)
  install(TARGETS ${name} ${name}-routine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  add_dialogue_cases(${name})
  if(BUILD_TESTING)
    dialogue_test(${name}.runner-lists-every-routine 1
                  ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} routines
                  ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp -- $<TARGET_FILE:${name}-routine>)
  endif()
endfunction()
