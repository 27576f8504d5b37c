# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE):
# the package's dates, and the tools the Debian package's dependencies need.
#
# The DEB generator dates every file and member of the .deb by the
# environment's SOURCE_DATE_EPOCH, and by the time it runs when that is not
# set. So that the same commit gives the same package whenever it is made,
# it is set here, unless the caller set it, to the time of the commit that
# was built (git log -1 --format=%ct), as reproducible builds have it.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  if(CPACK_DRILLS_GIT)
    execute_process(COMMAND ${CPACK_DRILLS_GIT} -C ${CPACK_DRILLS_SOURCE_DIR}
                            log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(WARNING "${CPACK_DRILLS_SOURCE_DIR} is no git checkout: the"
            " package is dated now, and two packages of it differ; set"
            " SOURCE_DATE_EPOCH to make it reproducible")
  endif()
endif()

# The Debian package's dependencies are computed by dpkg-shlibdeps, with
# file(1) to tell the executables; without them CPack would make a package
# that depends on nothing, so no .deb is made at all then.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(DRILLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(DRILLS_FILE file)
  if(NOT DRILLS_DPKG_SHLIBDEPS OR NOT DRILLS_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps, of Debian's"
            " dpkg-dev, and file to compute its dependencies: apt-get install"
            " dpkg-dev file")
  endif()
endif()
