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
#   dialogue_test(NAME COMMAND...)
#       A test of the workspace, with the limits below.
#
# tools/dialogue.py is the one reader of the cases files and of the streams
# table (tests/streams.table), the build's too: what the configure needs of
# them it has from the driver (cmake/NotRunHere.cmake). A malformed file
# fails its test with the file and line.
#
# Limits. Every wait of a run has a limit, a step (DIALOGUE_SECONDS times
# DIALOGUE_SLOWDOWN): a prompt may take a step to appear, and a program a
# step to end once its input is closed, so a program that hangs fails its
# case within a step or two with the driver's own report, and the driver runs
# no more of that file's cases. A slow wrapper (memcheck, qemu-user, Wine)
# enters only through DIALOGUE_SLOWDOWN. Every test has the same TIMEOUT,
# DIALOGUE_TIMEOUT, far above what any of them takes, but the comparison on
# random input, whose TIMEOUT grows with its inputs (PlatformComparison.cmake).
#
# Python runs the tests, the steps of the build that only they need, and
# what writes the wasm32 build's site: a native build without the tests
# (-DBUILD_TESTING=OFF) needs no Python.

# DIALOGUE_PYTHON: the interpreter itself, not a launcher in front of it (some
# installations put a shell script on PATH that costs more than a whole
# dialogue case), asked once for its path and version; FindPython asks
# several times, which costs a configure more than all the rest of it. -S:
# the tools need the standard library alone, and the site packages of an
# installation can cost more to import than a dialogue case to run.
macro(find_python)
  if(NOT DIALOGUE_PYTHON)
    find_program(PYTHON3_PROGRAM NAMES python3 python REQUIRED
                 DOC "Python 3.7 or newer, which runs the tests")
    execute_process(COMMAND ${PYTHON3_PROGRAM} -S -c
                            "import sys; print(sys.executable if sys.version_info >= (3, 7) else '')"
                    OUTPUT_VARIABLE python OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT python)
      message(FATAL_ERROR "${PYTHON3_PROGRAM} is older than Python 3.7, which the tests need")
    endif()
    set(DIALOGUE_PYTHON ${python} -S)
  endif()
endmacro()
if(BUILD_TESTING)
  find_python()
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
option(MEMCHECK "Run every program of the tests under valgrind's memcheck" OFF)
if(BUILD_TESTING AND MEMCHECK)
  include(${PROJECT_SOURCE_DIR}/cmake/Memcheck.cmake)
elseif(BUILD_TESTING AND CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Wine.cmake)
elseif(BUILD_TESTING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CROSSCOMPILING)
  include(${PROJECT_SOURCE_DIR}/cmake/Qemu.cmake)
elseif(BUILD_TESTING AND EMSCRIPTEN)
  include(${PROJECT_SOURCE_DIR}/cmake/Node.cmake)
endif()
# A program run under another tool or system is checked in one mode, typed
# chunk by chunk: the modes differ only in what standard output is, which
# the native build checks in all three.
if(DIALOGUE_WRAPPER AND NOT DIALOGUE_MODES)
  set(DIALOGUE_MODES prompted)
endif()
set(DIALOGUE_TIMEOUT 240 CACHE STRING "Seconds any one test may take before CTest stops it")

foreach(setting DIALOGUE_SECONDS DIALOGUE_SLOWDOWN DIALOGUE_TIMEOUT)
  if(NOT ${setting} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${setting} must be a whole number above 0, not \"${${setting}}\"")
  endif()
endforeach()
# Python keeps the tools compiled in the build directory, even where the
# environment says not to write them (PYTHONDONTWRITEBYTECODE): compiling
# them anew would cost each test more than its cases take to run.
set(DIALOGUE_ENVIRONMENT
    DIALOGUE_SECONDS=${DIALOGUE_SECONDS} DIALOGUE_SLOWDOWN=${DIALOGUE_SLOWDOWN}
    PYTHONDONTWRITEBYTECODE= PYTHONPYCACHEPREFIX=${PROJECT_BINARY_DIR}/pycache)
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

# dialogue_test(NAME COMMAND...): a test of the workspace. The driver exits
# with 77 when no case it was given can run here: CTest then reports the test
# as skipped, not passed.
function(dialogue_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${DIALOGUE_TIMEOUT} SKIP_RETURN_CODE 77
                       ENVIRONMENT "${DIALOGUE_ENVIRONMENT}")
  if(DIALOGUE_PLATFORM STREQUAL "windows")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# A test per cases file of NAME/tests, NAME.FILE, which runs every case of
# the file on what it names: the program, a routine of it through its runner
# ("routine ROUTINE") or a test build ("program TARGET"); and NAME.streams,
# the faults of the streams table on NAME and its runner. A case this platform
# cannot run is a test of its own, NAME.FILE.CASE or NAME.streams.FAULT,
# which reports itself skipped. A cases file added later is found by the next
# build, which configures again (CONFIGURE_DEPENDS); dialogue.registered
# fails a test run that has not seen it.
function(add_dialogue_cases name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  set(driver ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} run --bin $<TARGET_FILE_DIR:${name}>)
  file(GLOB cases_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cases)
  foreach(file IN LISTS cases_files)
    get_filename_component(stem ${file} NAME_WE)
    set_property(GLOBAL APPEND PROPERTY DIALOGUE_CASES_FILES ${file})
    dialogue_test(${name}.${stem} ${driver} ${file})
    get_property(target GLOBAL PROPERTY "dialogue program ${file}")
    if(target AND NOT TARGET ${target})
      # A test build that this platform does not make (it says why where it
      # is defined): its cases are reported as not run, never dropped.
      message(STATUS "${name}/tests/${stem}.cases: ${target} is not built here; not run")
      set_tests_properties(${name}.${stem} PROPERTIES DISABLED TRUE)
    endif()
    get_property(not_run GLOBAL PROPERTY "dialogue not-run ${file}")
    foreach(case IN LISTS not_run)
      dialogue_test(${name}.${stem}.${case} ${driver} ${file} ${case})
    endforeach()
  endforeach()
  set(rows ${name})
  if(TARGET ${name}-routine)
    list(APPEND rows ${name}-routine)
  endif()
  dialogue_test(${name}.streams ${driver} ${DIALOGUE_STREAMS} ${rows})
  get_property(not_run GLOBAL PROPERTY "dialogue not-run ${DIALOGUE_STREAMS}")
  foreach(fault IN LISTS not_run)
    list(TRANSFORM rows APPEND ":${fault}" OUTPUT_VARIABLE faults)
    dialogue_test(${name}.streams.${fault} ${driver} ${DIALOGUE_STREAMS} ${faults})
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/NotRunHere.cmake)
if(BUILD_TESTING)
  set(dialogue_files "")
  foreach(program IN LISTS PROGRAMS)
    file(GLOB found ${PROJECT_SOURCE_DIR}/${program}/tests/*.cases)
    list(APPEND dialogue_files ${found})
  endforeach()
  read_dialogue_files(${dialogue_files} ${DIALOGUE_STREAMS})
endif()

# A wasm32 program's source map: once it is linked, with DWARF, its NAME.wasm
# is made into the module without DWARF that names NAME.wasm.map, the map
# beside it (tools/wasm_source_map.py), which its page uses to show the
# line of the source the program is at. The module as linked stays in
# build/wasm32/dwarf/ for the test that holds the map to its line table.
if(EMSCRIPTEN)
  find_python()
  find_program(LLVM_DWARFDUMP_PROGRAM NAMES llvm-dwarfdump llvm-dwarfdump-14
               HINTS /usr/lib/llvm-14/bin REQUIRED
               DOC "llvm-dwarfdump, which reads the line table of a wasm32 program for its source map")
endif()
set(WASM_DWARF_DIR ${PROJECT_BINARY_DIR}/dwarf)

# Installs the executables TARGETS; a wasm32 program's NAME.wasm, given its
# source map as it is linked (above), goes beside its NAME.js, with its
# NAME.wasm.map.
function(install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EMSCRIPTEN)
    foreach(target IN LISTS ARGN)
      set(module $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.wasm)
      add_custom_command(TARGET ${target} POST_BUILD
                         COMMAND ${DIALOGUE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/wasm_source_map.py
                                 --root ${PROJECT_SOURCE_DIR} --emscripten ${EMSCRIPTEN_ROOT_PATH}
                                 --dwarfdump ${LLVM_DWARFDUMP_PROGRAM} --keep ${WASM_DWARF_DIR}
                                 ${module}
                         VERBATIM)
      install(FILES ${module} ${module}.map DESTINATION ${CMAKE_INSTALL_BINDIR})
    endforeach()
  endif()
endfunction()

function(add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE console_drills_options)
  install_programs(${name})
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
  install_programs(${name} ${name}-routine)

  add_dialogue_cases(${name})
  if(BUILD_TESTING)
    dialogue_test(${name}.runner-lists-every-routine
                  ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} routines
                  ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp -- $<TARGET_FILE:${name}-routine>)
  endif()
endfunction()
