# What an installation holds, and the packages cpack makes of it:
#
#   cmake --install build/default --prefix DIR   the programs and the routine
#                                                runners in DIR/bin,
#                                                their manual pages in
#                                                DIR/share/man/man1, and in
#                                                DIR/share/doc/console-drills the
#                                                README, copyright and changelog.gz
#   cd build/default && cpack -G DEB             console-drills_1.0.0_amd64.deb
#   cd build/default && cpack -G TGZ             console-drills-1.0.0-Linux.tar.gz
#
# add_program and add_drill_program install the executables,
# cmake/ManualPages.cmake the pages; the documents are installed here. Test
# builds (reminders-nomem) are not installed.
#
# Both are named console-drills, as Debian names the package (it allows no
# underscore). The Debian package follows Debian's conventions, so that lintian finds
# nothing to report: the documents in usr/share/doc/ under the package's
# name, with a copyright file in Debian's machine-readable format
# (packaging/copyright) and the changelog of packaging/changelog compressed
# as the manual pages are. The same commit gives the same .deb, byte for byte,
# wherever it is built and whenever: the build's paths stay out of the
# executables (cmake/ProjectOptions.cmake), and every date in the package is
# the commit's (cmake/PackageConfig.cmake).

# Debian names the directory after the package, console-drills; an
# installation by cmake --install uses the same name, so that the two agree.
set(DOC_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/console-drills)

# The changelog's latest entry names the version packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog latest LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
if(NOT latest MATCHES "^console-drills \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${latest}\": its latest"
          " entry must be that of version ${PROJECT_VERSION}")
endif()
compress_as_debian(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog
                   ${PROJECT_BINARY_DIR}/doc)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${changelog}
        DESTINATION ${DOC_DESTINATION})

set(PACKAGE_MAINTAINER "Console drills maintainers <console-drills@example.org>"
    CACHE STRING "The maintainer the packages name, as NAME <EMAIL>")

set(CPACK_PACKAGE_NAME console-drills)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
# The summary counts the programs of programs.txt (PROGRAMS), in a word up
# to twenty.
list(LENGTH PROGRAMS count)
set(count_words Zero One Two Three Four Five Six Seven Eight Nine Ten Eleven Twelve
    Thirteen Fourteen Fifteen Sixteen Seventeen Eighteen Nineteen Twenty)
if(count LESS_EQUAL 20)
  list(GET count_words ${count} count)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "${count} small interactive console programs of formatted input and output")
# Lines of the long description, as a Debian control file holds them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Each program prints a prompt, reads what the user types with scanf and"
  "prints its answer with printf, from a loan balance and check digits to a"
  "Reverse Polish calculator and a reminder list. Each drill program comes"
  "with a runner that lists its routines and runs any one of them alone.")
set(CPACK_GENERATOR DEB TGZ)
# A package is for the lab's machines: no debugging information.
set(CPACK_STRIP_FILES ON)

# Debian names a package in lower case letters, digits and + - . alone.
set(CPACK_DEBIAN_PACKAGE_NAME console-drills)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The package's dependencies are those dpkg-shlibdeps (Debian's dpkg-dev)
# computes from its executables, as Debian's own tools do: the C library
# alone (package.deb refuses an executable that needs another library), at
# the newest symbol version they use, libc6 (>= 2.34) with glibc 2.34 or
# newer. CPack needs file(1) too, to tell the executables among the files.
# Without either the configure warns, and cpack -G DEB stops
# (cmake/PackageConfig.cmake) rather than make a package that depends on
# nothing; the archive (TGZ) needs neither.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
find_program(FILE_PROGRAM file)
if((NOT DPKG_SHLIBDEPS_PROGRAM OR NOT FILE_PROGRAM) AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  string(CONCAT unmade "dpkg-shlibdeps (package dpkg-dev) or file not found: the"
         " Debian package needs both for its dependencies; cpack -G DEB will stop")
  if(BUILD_TESTING)
    string(APPEND unmade ", and package.deb, package.lintian and"
           " package.reproducible will not run")
  endif()
  message(WARNING "${unmade}")
endif()

# Dates: cpack takes every time stamp of the .deb from SOURCE_DATE_EPOCH;
# cmake/PackageConfig.cmake sets it to the time of the commit, unless it is
# set already.
find_package(Git QUIET)
set(CPACK_DRILLS_GIT "${GIT_EXECUTABLE}")
set(CPACK_DRILLS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake)

include(CPack)
