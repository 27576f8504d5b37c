# Programs, routine runners and their dialogue tests.
#
#   add_program(NAME SOURCES...)
#       The executable NAME, and a test for every case of NAME/tests/*.cases.
#   add_drill_program(NAME ROUTINES r1 r2 ...)
#       A drill program built from NAME/main.cpp, plus NAME-routine, which runs
#       any one of the listed routines by name. Listing a routine here is all
#       it takes to reach it from the runner and from the cases files.
#
# A cases file that starts with "routine R" runs R through NAME-routine, one
# that starts with "program T" runs the executable target T (a test build);
# any other cases file runs the program itself. Tests are named
# NAME.CASE for NAME/tests/main.cases and NAME.FILE.CASE otherwise.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(DIALOGUE_DRIVER ${PROJECT_SOURCE_DIR}/tools/dialogue.py)

function(add_dialogue_cases name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  file(GLOB cases_files CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cases)
  foreach(cases_file IN LISTS cases_files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases_file})
    get_filename_component(stem ${cases_file} NAME_WE)
    if(stem STREQUAL "main")
      set(prefix ${name})
    else()
      set(prefix ${name}.${stem})
    endif()
    file(STRINGS ${cases_file} lines REGEX "^(routine|program|case)[ \t]")
    set(command $<TARGET_FILE:${name}>)
    foreach(line IN LISTS lines)
      if(line MATCHES "^routine[ \t]+([A-Za-z0-9_]+)")
        set(command $<TARGET_FILE:${name}-routine> ${CMAKE_MATCH_1})
      elseif(line MATCHES "^program[ \t]+([A-Za-z0-9_-]+)")
        set(command $<TARGET_FILE:${CMAKE_MATCH_1}>)
      elseif(line MATCHES "^case[ \t]+([A-Za-z0-9][A-Za-z0-9_.-]*)")
        add_test(NAME ${prefix}.${CMAKE_MATCH_1}
                 COMMAND Python3::Interpreter ${DIALOGUE_DRIVER} run
                         ${cases_file} ${CMAKE_MATCH_1} -- ${command})
        set_tests_properties(${prefix}.${CMAKE_MATCH_1} PROPERTIES TIMEOUT 60)
      endif()
    endforeach()
  endforeach()
endfunction()

function(add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE console_drills_options)
  add_dialogue_cases(${name})
endfunction()

function(add_drill_program name)
  cmake_parse_arguments(PARSE_ARGV 1 drill "" "" "ROUTINES")
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE console_drills_options)

  # The runner compiles the same main.cpp with its entry point renamed, and
  # links it with a table of the routines and a main that picks one by name.
  set(table "")
  set(declarations "")
  foreach(routine IN LISTS drill_ROUTINES)
    string(APPEND declarations "void ${routine}();\n")
    string(APPEND table "        {\"${routine}\", ${routine}},\n")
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

  add_dialogue_cases(${name})
  if(BUILD_TESTING)
    add_test(NAME ${name}.runner-lists-every-routine
             COMMAND Python3::Interpreter ${DIALOGUE_DRIVER} routines
                     ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp -- $<TARGET_FILE:${name}-routine>)
  endif()
endfunction()
