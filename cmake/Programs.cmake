# programs.txt, read for the build: PROGRAMS, every program in its order, and
# DRILL_PROGRAMS, those of kind drill, whose directory makes a routine runner
# too (add_drill_program).
#
# A line each program: NAME (a lowercase letter, then lowercase letters and
# digits), spaces, drill or single, spaces, and its words; a line that starts
# with # is a comment, one of spaces and tabs alone is blank, and both are
# skipped. A line of any other form, a NAME listed twice, or test or web
# (./run's own commands) is a fatal error naming its line. ./run reads the same grammar in awk, the tools in Python
# (tools/driver/workspace.py): the build and ./run run without Python. The
# test programs.readers gives all three the same lines, running this file as
# a script:
#
#   cmake -DLIST=programs.txt -P cmake/Programs.cmake
#
# prints a line "NAME KIND" for each program, or the error.

# read_programs(FILE): PROGRAMS and DRILL_PROGRAMS set from FILE.
function(read_programs file)
  # Line by line, each a plain string: a semicolon or a bracket of a
  # program's words stays in its line, as a list of lines would not keep it.
  file(READ ${file} text)
  set(programs "")
  set(drills "")
  set(number 0)
  while(NOT text STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z][a-z0-9]*) +(drill|single) +[^ \t]")
      message(FATAL_ERROR "programs.txt:${number}: expected NAME, drill or single, and a"
              " few words: \"${line}\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(name STREQUAL "test" OR name STREQUAL "web")
      message(FATAL_ERROR "programs.txt:${number}: ${name} is a command of ./run, not a"
              " name for a program")
    endif()
    if(DEFINED line_of_${name})
      message(FATAL_ERROR "programs.txt:${number}: ${name} is listed twice, first on line"
              " ${line_of_${name}}")
    endif()
    set(line_of_${name} ${number})
    list(APPEND programs ${name})
    if(CMAKE_MATCH_2 STREQUAL "drill")
      list(APPEND drills ${name})
    endif()
  endwhile()
  set(PROGRAMS "${programs}" PARENT_SCOPE)
  set(DRILL_PROGRAMS "${drills}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
  read_programs(${LIST})
  foreach(name IN LISTS PROGRAMS)
    if(name IN_LIST DRILL_PROGRAMS)
      message(NOTICE "${name} drill")
    else()
      message(NOTICE "${name} single")
    endif()
  endforeach()
endif()
