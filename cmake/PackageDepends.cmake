# Run by cpack once the files of a package are staged, before the package is
# made. Every executable staged must need the C library alone (libc.so.6):
# the package promises no other dependency. The Debian package then depends
# on libc6 at the newest GLIBC_ symbol version any executable refers to
# (GLIBC_2.34 for __libc_start_main, with glibc 2.34 or newer at build time),
# so it installs where that C library is, and dpkg refuses it where it is not.
#
# Where dpkg-shlibdeps is installed (package dpkg-dev), CPack has it compute
# that dependency, as Debian's own tools do; CPack needs file(1) for it, to
# tell the executables among the staged files. Elsewhere the version is read
# here from the executables' symbol versions, which gives the same field.

if(NOT CPACK_DRILLS_OBJDUMP)
  message(FATAL_ERROR "objdump was not found at configure time: the package's"
          " dependencies cannot be read from its executables")
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(newest "")
foreach(path IN LISTS staged)
  file(READ ${path} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()                  # not an ELF file: a document or a page
  endif()
  execute_process(COMMAND ${CPACK_DRILLS_OBJDUMP} -p ${path}
                  OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_DRILLS_OBJDUMP} -p ${path} failed")
  endif()
  string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${headers}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "NEEDED +" "" library "${entry}")
    if(NOT library STREQUAL "libc.so.6")
      message(FATAL_ERROR "${path} needs ${library}: the package's executables"
              " may need the C library alone (is this a sanitizer build?)")
    endif()
  endforeach()
  string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${headers}")
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version ${version})
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
endforeach()

find_program(DRILLS_SHLIBDEPS dpkg-shlibdeps)
find_program(DRILLS_FILE file)
if(CPACK_GENERATOR STREQUAL "DEB" AND DRILLS_SHLIBDEPS AND DRILLS_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(newest STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()
