# What this platform (DIALOGUE_PLATFORM) cannot run, as the cases files and
# the streams table say it, read by the build so that each gets a test of its
# own, reported as skipped. tests/test_dialogue.py runs these on its fixtures
# (cmake -P). A file read here is a dependency of the configure: a not-run
# line added to it takes effect at the next build.

# The names of the cases of the cases file FILE that say this platform
# cannot run them (an indented line "PLATFORM ... not-run ..."), into OUT.
function(cases_not_run_here out file)
  set(found "")
  if(DIALOGUE_PLATFORM)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} lines REGEX "^(case|row) |^[ \t]+[a-z0-9 ]* not-run ")
    set(case "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^(case|row) +([^ ]+)")
        set(case ${CMAKE_MATCH_2})
      elseif(line MATCHES "^[ \t]+([a-z0-9 ]*) not-run ")
        string(REPLACE " " ";" platforms "${CMAKE_MATCH_1}")
        if(DIALOGUE_PLATFORM IN_LIST platforms)
          list(APPEND found ${case})
        endif()
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The faults of the streams table TABLE that this platform cannot run (a line
# "PLATFORM not-run FAULT ..."), into OUT.
function(faults_not_run_here out table)
  set(found "")
  if(DIALOGUE_PLATFORM)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    file(STRINGS ${table} lines REGEX "^${DIALOGUE_PLATFORM} not-run ")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^ ]+ not-run +([^ ]+).*" "\\1" fault "${line}")
      list(APPEND found ${fault})
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
