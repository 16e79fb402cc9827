# Installation of rsxlib, in two components named after the Debian
# packages made from them:
#   librsx1     the shared library librsx.so.1 (its soname) alone;
#   librsx-dev  the header, the static library, the librsx.so link, the
#               CMake package (find_package(rsxlib) -> rsxlib::rsxlib,
#               rsxlib::rsxlib_static), the pkg-config file rsxlib.pc and
#               the manual pages;
#   rsxports    the programs rsxports and rsxterm and their manual pages.
include(CMakePackageConfigHelpers)

set(RSXLIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rsxlib)

install(TARGETS rsxlib rsxlib_static EXPORT rsxlibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT librsx1 NAMELINK_COMPONENT librsx-dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT librsx-dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT librsx1
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS rsxports rsxterm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT rsxports)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/rsxlib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT librsx-dev)
install(EXPORT rsxlibTargets NAMESPACE rsxlib::
  DESTINATION ${RSXLIB_CMAKE_DIR} COMPONENT librsx-dev)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/rsxlibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/rsxlibConfig.cmake
  INSTALL_DESTINATION ${RSXLIB_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/rsxlibConfigVersion.cmake
  VERSION ${RSXLIB_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rsxlibConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/rsxlibConfigVersion.cmake
  DESTINATION ${RSXLIB_CMAKE_DIR} COMPONENT librsx-dev)

# rsxlib.pc finds its prefix from its own place, so that an install under
# any prefix (cmake --install --prefix) stays usable.
file(RELATIVE_PATH RSXLIB_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RSXLIB_PC_TO_PREFIX "${RSXLIB_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/rsxlib.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/rsxlib.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rsxlib.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT librsx-dev)
