# Debian packages (cpack -G DEB) for the architecture being built: amd64
# natively, arm64 with cmake/aarch64-linux-gnu.cmake. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr so that the unit and /etc land where Debian has them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fieldpoll)
set(CPACK_PACKAGE_VENDOR "the fieldpoll developers")
set(CPACK_PACKAGE_CONTACT "the fieldpoll developers <fieldpoll@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modbus TCP meters to InfluxDB v2 collector")
set(CPACK_PACKAGE_DESCRIPTION "fieldpoll polls industrial meters over Modbus TCP (Read Holding Registers),\nscales each reading to a 32-bit float and writes one point per device per pass\nto an InfluxDB v2 server through its HTTP write API. It runs as the systemd\nservice fieldpoll.service, which the package installs disabled.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The target's architecture; cpack would otherwise ask the build host's dpkg.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FIELDPOLL_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postinst uses groupadd/useradd and dpkg-statoverride.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/deb/conffiles
  ${CMAKE_CURRENT_LIST_DIR}/deb/preinst
  ${CMAKE_CURRENT_LIST_DIR}/deb/postinst
  ${CMAKE_CURRENT_LIST_DIR}/deb/prerm
  ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
