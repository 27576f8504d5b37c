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
#       A test that may take SECONDS by its own limits (a whole number, some
#       multiple of DIALOGUE_STEP); its time-out adds a margin, so that a hung
#       program fails with the test's own diagnosis.
#
# tools/dialogue.py is the one reader of the cases files: at configure time
# its "list" says what each file runs (the program, a routine of it or a test
# build) and how long its cases may take, and a malformed file stops the
# configure with the file and line.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself, not a launcher in front of it (some installations
# put a shell script on PATH that costs more than a whole dialogue case).
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE DIALOGUE_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(DIALOGUE_DRIVER ${PROJECT_SOURCE_DIR}/tools/dialogue.py)

set(DIALOGUE_SECONDS 5 CACHE STRING
    "Seconds one step of a dialogue may take: a prompt to appear, or the program to end")
set(DIALOGUE_SLOWDOWN 1 CACHE STRING
    "What DIALOGUE_SECONDS is multiplied by, for programs run under a slow wrapper")
set(DIALOGUE_WRAPPER "" CACHE STRING
    "A command every program of the tests runs under, such as valgrind")
set(DIALOGUE_MODES "" CACHE STRING
    "The modes each case runs in, separated by commas (empty: all three)")
set(DIALOGUE_PLATFORM "")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Wine.cmake)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Qemu.cmake)
endif()

foreach(setting DIALOGUE_SECONDS DIALOGUE_SLOWDOWN)
  if(NOT ${setting} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${setting} must be a whole number above 0, not \"${${setting}}\"")
  endif()
endforeach()
# Every limit of the tests derives from this step.
math(EXPR DIALOGUE_STEP "${DIALOGUE_SECONDS} * ${DIALOGUE_SLOWDOWN}")
math(EXPR DIALOGUE_MARGIN "30 * ${DIALOGUE_SLOWDOWN}")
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

function(dialogue_test name seconds)
  add_test(NAME ${name} COMMAND ${ARGN})
  math(EXPR timeout "${seconds} + ${DIALOGUE_MARGIN}")
  set_tests_properties(${name} PROPERTIES
                       TIMEOUT ${timeout} ENVIRONMENT "${DIALOGUE_ENVIRONMENT}")
  if(DIALOGUE_PLATFORM STREQUAL "windows")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# Runs the driver's "list" on FILES; each line of the answer goes to OUT.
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

# The seconds the cases of FILES may take in all, the last field of each line
# of the driver's "list", into OUT.
function(dialogue_seconds out)
  dialogue_list(listing ${ARGN})
  set(total 0)
  foreach(line IN LISTS listing)
    string(REGEX REPLACE ".*\\|" "" seconds "${line}")
    math(EXPR total "${total} + ${seconds}")
  endforeach()
  set(${out} ${total} PARENT_SCOPE)
endfunction()

# NAME.dialogues runs every case of NAME/tests/*.cases, as many at once as
# there are processors, each file's cases on the program its "list" line names.
function(add_dialogue_cases name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB cases_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cases)
  if(NOT cases_files)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases_files})
  dialogue_list(listing ${cases_files})
  set(total 0)
  set(run_files "")
  foreach(cases_file line IN ZIP_LISTS cases_files listing)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 target)
    list(GET fields 2 seconds)
    if(TARGET ${target})
      list(APPEND run_files ${cases_file})
      math(EXPR total "${total} + ${seconds}")
    else()
      # A test build that this platform does not make (it says why where
      # it is defined): its cases are reported as not run, never dropped.
      get_filename_component(stem ${cases_file} NAME_WE)
      message(STATUS "${name}/tests/${stem}.cases: ${target} is not built here; not run")
      dialogue_test(${name}.${stem} ${seconds}
                    ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run ${cases_file} -- ${target})
      set_tests_properties(${name}.${stem} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
  dialogue_test(${name}.dialogues ${total}
                ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run
                --bin $<TARGET_FILE_DIR:${name}> ${run_files})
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
    dialogue_test(${name}.runner-lists-every-routine ${DIALOGUE_STEP}
                  ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} routines
                  ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp -- $<TARGET_FILE:${name}-routine>)
  endif()
endfunction()
