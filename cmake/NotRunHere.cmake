# What the configure needs of the cases files and the streams table: each
# cases file's test build ("program TARGET") and routine, and what this
# platform (DIALOGUE_PLATFORM) cannot run, as the files say it, so that each
# gets a test of its own, reported as skipped. The files have one reader,
# tools/dialogue.py (its command configure), run once a configure on all of
# them, and only where the tests are built, which need Python anyway.
# tests/test_dialogue.py checks what the build reads through it. Where a
# platform is named, each file is a dependency of the configure: a not-run
# line added to it takes effect at the next build.

# Reads FILES, the cases files and the streams table, into global
# properties, for each FILE (tools/driver/configure.py): "dialogue program
# FILE", "dialogue routine FILE" and "dialogue not-run FILE" (the names of
# the cases, or of the table's faults, not run here). A file that does not
# parse gives none: its own test fails with the file and line.
function(read_dialogue_files)
  set(written ${PROJECT_BINARY_DIR}/dialogue-files.cmake)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONDONTWRITEBYTECODE
                          DIALOGUE_PLATFORM=${DIALOGUE_PLATFORM}
                          PYTHONPYCACHEPREFIX=${PROJECT_BINARY_DIR}/pycache
                          ${DIALOGUE_PYTHON} ${DIALOGUE_DRIVER} configure ${ARGN}
                  OUTPUT_FILE ${written} COMMAND_ERROR_IS_FATAL ANY)
  include(${written})
  if(DIALOGUE_PLATFORM)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  endif()
endfunction()
