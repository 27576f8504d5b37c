# cmake -DSOURCE_DIR=DIR -DPROGRAMS=A,B,... -DREGISTERED=FILE -P registered.cmake
# Fails, naming them, when a cases file of a program is not among those the
# build registered a test for (FILE, a path a line), or one registered is gone.
file(STRINGS ${REGISTERED} registered)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(present "")
foreach(program IN LISTS PROGRAMS)
  file(GLOB found ${SOURCE_DIR}/${program}/tests/*.cases)
  list(APPEND present ${found})
endforeach()
set(unregistered ${present})
list(REMOVE_ITEM unregistered ${registered})
set(gone ${registered})
list(REMOVE_ITEM gone ${present})
# Each heading stands over the names it introduces, and only where there is one.
set(report "")
if(unregistered)
  list(JOIN unregistered "\n  " names)
  string(APPEND report "\nWithout a test:\n  ${names}")
endif()
if(gone)
  list(JOIN gone "\n  " names)
  string(APPEND report "\nRegistered, but gone:\n  ${names}")
endif()
if(report)
  message(FATAL_ERROR "the cases files and the tests registered differ; build again"
          " (cmake --build) to configure anew.${report}")
endif()
