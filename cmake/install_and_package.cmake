# Install rules and the Debian packages of a build of its own
# (RAVELIN_INSTALL). Every installed file belongs to one of three
# components, and `cpack -G DEB` makes one package of each, split as
# distributions split a library:
#   programs     ferrow          the programs (ferrow, deferrow and, on
#                                POSIX systems, ravelin), their manual
#                                pages and their bash completion
#   runtime      libravelin0     libravelin.so.0 and its versioned file
#   development  libravelin-dev  the headers, libravelin.a, the libravelin.so
#                                link, the CMake package and ravelin.pc
# The programs link the shared libravelin (programs/CMakeLists.txt), so
# ferrow depends on libravelin0, as libravelin-dev does on the libravelin0
# of its own version, which its libravelin.so link points into. With
# RAVELIN_PROGRAMS_STATIC ferrow needs no libravelin0.

set(ravelin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ravelin)
set(ravelin_components development)
if(RAVELIN_SHARED)
  list(APPEND ravelin_components runtime)
endif()
if(RAVELIN_PROGRAMS)
  list(APPEND ravelin_components programs)
endif()

# --- programs: ferrow, deferrow, ravelin and their manual pages, compressed
# as distributions ship them (gzip -9n: no name or time inside, so the same
# page gives the same bytes).
if(RAVELIN_PROGRAMS)
  set(ferrow_programs ferrow deferrow)
  set(ferrow_page_names ferrow.1 deferrow.1)
  if(TARGET ravelin_program)
    list(APPEND ferrow_programs ravelin_program)
    list(APPEND ferrow_page_names ravelin.1)
  endif()
  install(TARGETS ${ferrow_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT programs)
  find_program(RAVELIN_GZIP gzip)
  foreach(page ${ferrow_page_names})
    if(RAVELIN_GZIP)
      set(copy ${PROJECT_BINARY_DIR}/man/${page})
      add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page} ${copy}
        COMMAND ${RAVELIN_GZIP} -9nf ${copy}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
        COMMENT "Compressing the manual page ${page}" VERBATIM)
      list(APPEND ferrow_pages ${copy}.gz)
    else()
      list(APPEND ferrow_pages ${PROJECT_SOURCE_DIR}/docs/${page})
    endif()
  endforeach()
  add_custom_target(ferrow_manual_pages ALL DEPENDS ${ferrow_pages})
  install(FILES ${ferrow_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT programs)
  # One script for the programs, under each name: bash-completion loads a
  # command's completion from the file of that name when it is first used.
  set(ferrow_completed ferrow deferrow)
  if(TARGET ravelin_program)
    list(APPEND ferrow_completed ravelin)
  endif()
  foreach(program ${ferrow_completed})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/ferrow.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${program} COMPONENT programs)
  endforeach()
endif()

# --- the library. A DLL counts as run-time, its import library as
# development, as the shared object and its link do.
set(ravelin_library_targets ravelin_static)
if(RAVELIN_SHARED)
  list(APPEND ravelin_library_targets ravelin)
endif()
install(TARGETS ${ravelin_library_targets} EXPORT ravelin-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ravelin
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# find_package(ravelin): ravelin::ravelin (shared) and ravelin::ravelin_static.
include(CMakePackageConfigHelpers)
install(EXPORT ravelin-targets NAMESPACE ravelin::
        DESTINATION ${ravelin_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravelin-config.cmake.in
  ${PROJECT_BINARY_DIR}/ravelin-config.cmake INSTALL_DESTINATION ${ravelin_cmake_dir})
# The promise of the SONAME: a request for 0.x takes any 0.y with y >= x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravelin-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravelin-config.cmake
  ${PROJECT_BINARY_DIR}/ravelin-config-version.cmake
  DESTINATION ${ravelin_cmake_dir} COMPONENT development)

# The .pc file finds the prefix from its own place, so that the tree works
# wherever `cmake --install --prefix` or a package puts it.
file(RELATIVE_PATH ravelin_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ravelin_pc_to_prefix "${ravelin_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravelin.pc.in
               ${PROJECT_BINARY_DIR}/ravelin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravelin.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# --- the licence, as each Debian package carries it: share/doc/<package>/copyright.
set(ferrow_package_programs ferrow)
set(ferrow_package_runtime libravelin0)
set(ferrow_package_development libravelin-dev)
foreach(component ${ravelin_components})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ferrow_package_${component}}
          RENAME copyright COMPONENT ${component})
endforeach()

# --- `cpack -G DEB`: <package>_<version>_<architecture>.deb for each
# component. The first line of each description is its package's summary
# (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before all).
set(CPACK_PACKAGE_NAME ferrow)
set(CPACK_PACKAGE_VENDOR "The ferrow developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The ferrow developers")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ravelin_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libravelin0 says which package provides libravelin.so.0 (its shlibs
# file), for dpkg-shlibdeps of packages built against it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)

foreach(component ${ravelin_components})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ferrow_package_${component}})
endforeach()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "fast lossless file compression: ravelin, ferrow and deferrow
ravelin compresses and decompresses files with the command line of lz4,
zstd and gzip, in pipes and with tar -I. ferrow packs one file into an
archive of independent blocks, each compressed with the Ravelin block
codec, a byte-aligned LZ77 format built for speed; deferrow checks every
block and unpacks the archive again.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Ravelin block codec and archive format library
libravelin compresses and expands blocks with the Ravelin codec, a
byte-aligned LZ77 format built for speed. This package holds the shared
library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Ravelin block codec and archive format library (development files)
libravelin compresses and expands blocks with the Ravelin codec, a
byte-aligned LZ77 format built for speed. This package holds the headers,
the static library, the CMake package (find_package(ravelin)) and the
pkg-config file.")
if(RAVELIN_SHARED)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
  # dpkg-shlibdeps finds the libravelin.so.0 that the programs need in the
  # runtime component's own staging tree, not on the build machine.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      ${CMAKE_BINARY_DIR}/lib)
  if(RAVELIN_PROGRAMS AND NOT RAVELIN_PROGRAMS_STATIC)
    set(CPACK_COMPONENT_PROGRAMS_DEPENDS runtime)
  endif()
endif()
include(CPack)
