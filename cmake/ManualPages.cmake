# The manual pages, in mdoc, one beside each program it describes: a
# program's page is NAME/NAME.1, and the page of a drill program's routine
# runner is NAME/NAME-routine.1, beside the routines it lists.
#
# The build compresses each as Debian does (gzip -9n: the best compression,
# and no file name or time stamp in the header, so that the same page gives
# the same bytes), into build/<preset>/man/man1/, and both cmake --install and
# the packages install them from there into share/man/man1/NAME.1.gz. man
# reads them compressed; man -l starter/starter.1 shows a page from the tree.

set(MANUAL_PAGES "")
foreach(program IN LISTS PROGRAMS)
  list(APPEND MANUAL_PAGES ${PROJECT_SOURCE_DIR}/${program}/${program}.1)
  if(program IN_LIST DRILL_PROGRAMS)
    list(APPEND MANUAL_PAGES ${PROJECT_SOURCE_DIR}/${program}/${program}-routine.1)
  endif()
endforeach()

find_program(GZIP_PROGRAM gzip REQUIRED)

# compress_as_debian(OUT FILE DIRECTORY): a rule that makes DIRECTORY/NAME.gz
# of FILE, and its path in OUT.
function(compress_as_debian out file directory)
  get_filename_component(name ${file} NAME)
  set(compressed ${directory}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
                     COMMAND ${CMAKE_COMMAND} -E copy ${file} ${directory}/${name}
                     COMMAND ${GZIP_PROGRAM} -9nf ${directory}/${name}
                     DEPENDS ${file}
                     COMMENT "Compressing ${name}"
                     VERBATIM)
  set(${out} ${compressed} PARENT_SCOPE)
endfunction()

set(compressed_pages "")
foreach(page IN LISTS MANUAL_PAGES)
  compress_as_debian(compressed ${page} ${PROJECT_BINARY_DIR}/man/man1)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
