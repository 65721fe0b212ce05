# Read by cpack: a Debian package installs under /usr only, and the directories baked into
# the build (the Python directory, the libraries' run paths) follow the configured prefix.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_KORVANE_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package is built from a tree configured with "
                      "-DCMAKE_INSTALL_PREFIX=/usr (this one has ${CPACK_KORVANE_CONFIGURED_PREFIX}); "
                      "tools/build_deb.sh does that.")
endif()
