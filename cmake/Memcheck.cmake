# The tests of the memcheck build (the preset memcheck sets MEMCHECK;
# included by Dialogues.cmake): every program of the tests runs under
# valgrind's memcheck, which fails a run (status 86) on any use of a value
# never set, any access outside a block, and any block definitely lost.
#
# valgrind reads the debugging information of every library a program loads
# as it starts. The C library's, from Debian's libc6-dbg, is compressed, and
# reading it cost each run about 0.15 s of processor time, a third of the
# run. The programs run here with a copy of the same C library whose build
# ID is blanked (tools/blank_build_id.py): valgrind finds no debugging
# information for it and reads its symbol table alone. The code is the same
# bytes and memcheck checks the same things; only its reports name fewer of
# the C library's own functions. The dynamic loader keeps its debugging
# information, which valgrind needs to start at all. memcheck.catches shows
# that a planted fault of each kind still fails its run.

find_program(VALGRIND_PROGRAM valgrind DOC "valgrind, whose memcheck the programs run under")
if(NOT VALGRIND_PROGRAM)
  message(FATAL_ERROR "valgrind not found: the memcheck build's programs run under it"
                      " (Debian: apt-get install valgrind)")
endif()
find_program(ENV_PROGRAM env REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
                OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libc ${libc} REALPATH)
# The copy is made again whenever the C library changes: an old copy would
# not go with the dynamic loader of a newer one.
set(MEMCHECK_LIBRARY_DIR ${PROJECT_BINARY_DIR}/memcheck-lib)
set(blank_build_id ${PROJECT_SOURCE_DIR}/tools/blank_build_id.py)
add_custom_command(OUTPUT ${MEMCHECK_LIBRARY_DIR}/libc.so.6
                   COMMAND ${DIALOGUE_PYTHON} ${blank_build_id} ${libc}
                           ${MEMCHECK_LIBRARY_DIR}/libc.so.6
                   DEPENDS ${libc} ${blank_build_id}
                   COMMENT "Copying ${libc} without its build ID for memcheck"
                   VERBATIM)
add_custom_target(memcheck_libc ALL DEPENDS ${MEMCHECK_LIBRARY_DIR}/libc.so.6)
# A run is mostly the C library starting, code that runs once:
# --vex-guest-chase=no translates it in smaller pieces, which costs a tenth
# less, and changes nothing of what memcheck checks.
set(memcheck "${VALGRIND_PROGRAM} --quiet --vgdb=no --read-inline-info=no --error-exitcode=86")
string(APPEND memcheck " --vex-guest-chase=no --leak-check=full --errors-for-leak-kinds=definite")
if(NOT DIALOGUE_WRAPPER)
  set(DIALOGUE_WRAPPER "${ENV_PROGRAM} LD_LIBRARY_PATH=${MEMCHECK_LIBRARY_DIR} ${memcheck}")
endif()
message(STATUS "The programs of the tests run under valgrind's memcheck")

# memcheck.catches: a test build with a fault of each kind planted,
# tests/memcheck_faults.cpp, must fail under the wrapper with status 86 and
# memcheck's report.
function(add_memcheck_catches)
  add_executable(memcheck-faults ${PROJECT_SOURCE_DIR}/tests/memcheck_faults.cpp)
  target_link_libraries(memcheck-faults PRIVATE console_drills_options)
  separate_arguments(wrapper UNIX_COMMAND "${DIALOGUE_WRAPPER}")
  foreach(fault IN ITEMS "uninitialised:Conditional jump or move depends on uninitialised value"
                         "overrun:Invalid write of size 1"
                         "leak:16 bytes in 1 blocks are definitely lost")
    string(REPLACE ":" ";" fault ${fault})
    list(GET fault 0 name)
    list(GET fault 1 report)
    add_test(NAME memcheck.catches.${name}
             COMMAND sh -c "\"$@\" ${name} </dev/null; echo \"status $?\"" sh
                     ${wrapper} $<TARGET_FILE:memcheck-faults>)
    set_tests_properties(memcheck.catches.${name} PROPERTIES TIMEOUT 60
      PASS_REGULAR_EXPRESSION "${report}.*\nstatus 86\n$")
  endforeach()
endfunction()
