# What an installation holds, and the packages cpack makes of it:
#
#   cmake --install build/default --prefix DIR   the nine programs and the four
#                                                routine runners in DIR/bin, the
#                                                README in DIR/share/doc/console_drills
#   cd build/default && cpack -G DEB             console-drills_1.0.0_amd64.deb
#   cd build/default && cpack -G TGZ             console_drills-1.0.0-Linux.tar.gz
#
# add_program and add_drill_program install the executables; the README is
# installed here. Test builds (reminders-nomem) are not installed.

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(PACKAGE_MAINTAINER "Console drills maintainers <console-drills@example.org>"
    CACHE STRING "The maintainer the packages name, as NAME <EMAIL>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Nine small interactive console programs of formatted input and output")
# Lines of the long description, as a Debian control file holds them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Each program prints a prompt, reads what the user types with scanf and"
  "prints its answer with printf: a loan balance, a fraction sum, check"
  "digits, the flight closest to a time, a date with its month's name,"
  "preprocessor macros, a Reverse Polish calculator, the earlier of two"
  "dates and a reminder list. Each of the four drill programs comes with a"
  "runner that lists its routines and runs any one of them alone.")
set(CPACK_GENERATOR DEB TGZ)
# A package is for the lab's machines: no debugging information.
set(CPACK_STRIP_FILES ON)

# Debian names a package in lower case letters, digits and + - . alone.
set(CPACK_DEBIAN_PACKAGE_NAME console-drills)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The package depends on the C library alone, at the version its executables
# need: cmake/PackageDepends.cmake reads it from the staged executables when
# cpack runs, and refuses one that would need another library.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake)
set(CPACK_DRILLS_OBJDUMP ${CMAKE_OBJDUMP})

include(CPack)
