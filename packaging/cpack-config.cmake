# Read by cpack before it packs. Without dpkg-shlibdeps CPack would quietly leave out every library
# dependency, and the package would install and then fail to start.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(LISTRON_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT LISTRON_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) computes the package's dependencies and is not "
                        "installed: scripts/deps.sh installs it")
  endif()
endif()
