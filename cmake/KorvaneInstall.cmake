# Installation in Debian's layout and the Debian package korvane-tof (CPack DEB).
#
#   <libdir>/libze4c.so.<major>, libkorvane_config_parser.so.<major>   (+ development links)
#   <libdir>/pkgconfig/ze4c.pc
#   <libdir>/korvane-tof/libkorvane_evk_sdk.so       the virtual USB adapter, private
#   <python dir>/KorvaneDepthCamera/                 the extension module as the package's
#                                                    __init__, its stubs and py.typed
#   <includedir>/ze4c/                               the C interfaces of libze4c
#   <includedir>/korvane_config_parser.h
#   <datadir>/korvane-tof/virtual_camera/            shipped configurations and a recording
#   <docdir>/examples/                               the example programs
#
# <libdir> is lib/<multiarch> wherever the compiler reports a Debian multiarch tuple, also
# under /usr/local, whose multiarch directory is on Debian's loader path as well. Every
# installed binary finds its neighbours through $ORIGIN-relative run paths, so an
# installation can live under any prefix.
set(KORVANE_PACKAGE_NAME korvane-tof)
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
if(NOT DEFINED CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/${KORVANE_PACKAGE_NAME} CACHE PATH "Documentation root (DOCDIR)")
endif()
include(GNUInstallDirs)

set(KORVANE_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/${KORVANE_PACKAGE_NAME})

# The libraries' sonames follow the project's major version.
set_target_properties(ze4c korvane_config_parser PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
install(TARGETS ze4c korvane_config_parser
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)

# The adapter SDK is an outside library that the module links by its file name; the
# virtual stand-in goes into a private directory so that it never takes the place of a
# real adapter SDK in the public library directory. It keeps its unversioned name.
file(RELATIVE_PATH private_to_libdir
     ${CMAKE_INSTALL_FULL_LIBDIR}/${KORVANE_PACKAGE_NAME} ${CMAKE_INSTALL_FULL_LIBDIR})
string(REGEX REPLACE "/$" "" private_to_libdir "${private_to_libdir}")
set_target_properties(korvane_evk_sdk PROPERTIES INSTALL_RPATH "$ORIGIN/${private_to_libdir}")
install(TARGETS korvane_evk_sdk LIBRARY DESTINATION ${KORVANE_INSTALL_PRIVATE_LIBDIR})

install(FILES config_parser/korvane_config_parser.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Public headers of libze4c, in the tree layout their includes expect: the C interface,
# the correction and post-processing interfaces and what they include. The post-processing
# interface header is installed as soon as it exists.
set(ze4c_public_headers
  ze4c_export.h
  vc_TofCorrPostprocCode/_Main/zealib_TofCorrection.h
  vc_TofCorrPostprocCode/Common/zeaCommon_Types.h)
foreach(optional_header zesdk.h vc_TofCorrPostprocCode/_Main/zealib_TofPostProc.h)
  if(EXISTS ${CMAKE_SOURCE_DIR}/ze4c/${optional_header})
    list(APPEND ze4c_public_headers ${optional_header})
  endif()
endforeach()
foreach(header ${ze4c_public_headers})
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ze4c/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ze4c/${subdir})
endforeach()

# pkg-config: the file is finished at install time, with the prefix actually installed
# into (cmake --install --prefix DIR; DESTDIR and cpack stage below the configured prefix).
set(pc_prefix "@pc_prefix@")
configure_file(${CMAKE_SOURCE_DIR}/packaging/ze4c.pc.in ${CMAKE_BINARY_DIR}/packaging/ze4c.pc.in @ONLY)
install(CODE "
  set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/ze4c.pc\")
  message(STATUS \"Installing: \${pc_file}\")
  file(READ \"${CMAKE_BINARY_DIR}/packaging/ze4c.pc.in\" pc_text)
  string(REPLACE \"@pc_prefix@\" \"\${CMAKE_INSTALL_PREFIX}\" pc_text \"\${pc_text}\")
  file(WRITE \"\${pc_file}\" \"\${pc_text}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")")

if(KORVANE_BUILD_PYTHON)
  # Debian's interpreter reads /usr/lib/python3/dist-packages for packaged modules and
  # <prefix>/lib/python3.X/dist-packages for anything under another prefix (/usr/local).
  find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(python_dir_default lib/python3/dist-packages)
  else()
    set(python_dir_default lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
  endif()
  set(KORVANE_INSTALL_PYTHONDIR ${python_dir_default} CACHE PATH
      "Directory below the prefix that holds the KorvaneDepthCamera package")
  set(package_dir ${KORVANE_INSTALL_PYTHONDIR}/KorvaneDepthCamera)

  # The module is installed as the package's __init__ so that its stubs and the py.typed
  # marker sit in a directory of its own; the import name stays KorvaneDepthCamera.
  file(RELATIVE_PATH package_to_libdir
       ${CMAKE_INSTALL_PREFIX}/${package_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(KorvaneDepthCamera PROPERTIES
    INSTALL_RPATH "$ORIGIN/${package_to_libdir};$ORIGIN/${package_to_libdir}/${KORVANE_PACKAGE_NAME}")
  install(TARGETS KorvaneDepthCamera LIBRARY DESTINATION ${package_dir})
  get_target_property(module_suffix KorvaneDepthCamera SUFFIX)
  install(CODE "
    set(package \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${package_dir}\")
    file(RENAME \"\${package}/$<TARGET_FILE_NAME:KorvaneDepthCamera>\" \"\${package}/__init__${module_suffix}\")")
  install(FILES python/KorvaneDepthCamera.pyi DESTINATION ${package_dir} RENAME __init__.pyi)
  install(FILES packaging/py.typed DESTINATION ${package_dir})
endif()

install(FILES
  ${CMAKE_BINARY_DIR}/share/virtual_camera/simulated_hqvga.cfg
  ${CMAKE_BINARY_DIR}/share/virtual_camera/playback_hqvga.cfg
  ${CMAKE_BINARY_DIR}/share/virtual_camera/hqvga_scene.kvr
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${KORVANE_PACKAGE_NAME}/virtual_camera)

install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  FILES_MATCHING PATTERN "*.py" PATTERN "*.c")

# Debian's documentation files: the copyright notice and the changelog, compressed the
# way Debian expects (gzip -9, no name or time stamp).
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(korvane_package_changelog ALL DEPENDS ${changelog_gz})
install(FILES packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: built from the same rules by `cpack -G DEB` in a tree configured
# with -DCMAKE_INSTALL_PREFIX=/usr (tools/build_deb.sh).
set(CPACK_PACKAGE_NAME ${KORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane SDK developers <sdk@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korvane time-of-flight depth camera SDK")
# cpack puts the summary above this text and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Drives continuous-wave time-of-flight depth cameras over MIPI CSI-2
(Raspberry Pi, Jetson, Radxa ROCK) or a USB adapter and reads depth,
amplitude and confidence as numpy arrays from the Python module
KorvaneDepthCamera.

Contains the Python module with its type stubs, the depth-processing
library libze4c with its C headers and pkg-config file, the camera
configuration-file parser and a virtual USB adapter that serves a
simulated camera.]])
set(CPACK_GENERATOR DEB)
# Stage below the configured prefix with DESTDIR, so install-time code sees /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared-library dependencies (spdlog, fmt, the OpenMP runtime, the C++ runtime) come from
# dpkg-shlibdeps; the interpreter and numpy, which the module needs at import, by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the package's staging directory: the private directory relative to it.
string(REGEX REPLACE "^/" "" staged_prefix "${CMAKE_INSTALL_PREFIX}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${staged_prefix}${KORVANE_INSTALL_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The loader cache is refreshed by dpkg's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(KORVANE_BUILD_PYTHON)
  # The module is built for one interpreter version (its ABI tag is in the file name).
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()
set(CPACK_KORVANE_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_checks.cmake)
include(CPack)
