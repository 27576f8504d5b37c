# The tests of a Windows build, run here under Wine (included by
# Dialogues.cmake when the build cross-compiles for Windows).
#
# Every program runs under the Wine loader, with addresses not randomised
# (setarch -R): a randomised address sometimes collides with one that Wine
# maps at a fixed place, and the program then fails to start. The prefix lives
# in the build directory, Wine's own messages are silenced, and its debugger
# is off, so that a crash ends the program with a status instead of a dump on
# its standard output. The fixture tests wine.start and wine.stop start the
# Wine server once for the run and stop it at the end.

if(NOT WINE_LOADER)
  message(FATAL_ERROR "Wine not found: a Windows build's tests run under Wine"
                      " (Debian: apt-get install wine64)")
endif()
find_program(SETARCH_PROGRAM setarch REQUIRED)
if(NOT DIALOGUE_WRAPPER)
  set(DIALOGUE_WRAPPER "${SETARCH_PROGRAM} x86_64 -R ${WINE_LOADER}")
endif()
set(DIALOGUE_PLATFORM windows)
set(WINE_PREFIX ${PROJECT_BINARY_DIR}/wine)
set(DIALOGUE_WINE_ENVIRONMENT
    WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d")

function(add_wine_fixture)
  set(session ${PROJECT_SOURCE_DIR}/tools/wine_session.sh)
  add_test(NAME wine.start COMMAND sh ${session} start ${WINE_LOADER})
  add_test(NAME wine.stop COMMAND sh ${session} stop ${WINE_LOADER})
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 30
                       ENVIRONMENT "${DIALOGUE_WINE_ENVIRONMENT}")
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 10
                       ENVIRONMENT "${DIALOGUE_WINE_ENVIRONMENT}")
endfunction()
