# Debian packages of the installation components (VantrelInstall.cmake), made by
# `cpack` in a build tree configured with the prefix /usr (scripts/build does).
# Their dependencies on system libraries come from dpkg-shlibdeps; those between
# our own packages are stated here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "The Vantrel developers")
set(CPACK_PACKAGE_CONTACT "The Vantrel developers <maintainers@vantrel.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VANTREL_INSTALL_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps finds libvantrel.so.0 in the library's own staging folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/vantrel-${PROJECT_VERSION}-Linux/libvantrel0${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(_same "(= ${PROJECT_VERSION})")

macro(vantrel_package component section summary description)
  string(TOUPPER ${component} _c)
  set(CPACK_DEBIAN_${_c}_PACKAGE_NAME ${component})
  set(CPACK_DEBIAN_${_c}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${_c}_DESCRIPTION "${summary}\n${description}")
endmacro()

vantrel_package(libvantrel0 libs "hotel lock-card encoder library"
  "Vantrel writes, reads and erases Mifare Classic, SLE4442 and T5557 lock\ncards through a card encoder, prepares Mifare cards and reads the locks'\nopen-door logs, behind a flat C interface. This package holds the shared\nlibrary.")
# Its shlibs file tells dpkg-shlibdeps of other packages which package gives
# libvantrel.so.0; the trigger runs ldconfig after installation.
set(CPACK_DEBIAN_LIBVANTREL0_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/encoder/debian/triggers)

vantrel_package(libvantrel-dev libdevel "hotel lock-card encoder library (development files)"
  "The header vantrel.h, the pkg-config file vantrel.pc and the CMake package\n(find_package(Vantrel), target Vantrel::vantrel) for programs that use\nlibvantrel, and an example program.")
set(CPACK_DEBIAN_LIBVANTREL-DEV_PACKAGE_DEPENDS "libvantrel0 ${_same}")

vantrel_package(portello net "PMS interface server for hotel lock cards"
  "Portello takes the XML requests of a hotel's property-management system\nover TCP (issue, read, erase a guest card), carries them out on the card\nencoder through libvantrel, keeps a record store and a daily log, and shows\nits state in a window. It runs as a system service without a window\n(portello.service, user portello, /var/lib/portello), with a daily backup\nof its record store (portello-backup.timer). The package holds the\nmachine's encoder settings in /etc/vantrel (devices.ini, site.ini).")
# adduser makes the service's user in the postinst; sqlite3 makes the record
# store and its backups; SOCI's PostgreSQL backend and the HTTP library are
# loaded at run time (no link the package tools see).
set(CPACK_DEBIAN_PORTELLO_PACKAGE_DEPENDS
  "libvantrel0 ${_same}, qt6-qpa-plugins, sqlite3, adduser, libsoci-postgresql4.0, ${VANTREL_MICROHTTPD_PACKAGE}")
set(CPACK_DEBIAN_PORTELLO_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PORTELLO_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/server/install/debian/conffiles
  ${PROJECT_SOURCE_DIR}/server/install/debian/postinst
  ${PROJECT_SOURCE_DIR}/server/install/debian/prerm
  ${PROJECT_SOURCE_DIR}/server/install/debian/postrm)

vantrel_package(demora misc "demonstration of the guest-card functions of libvantrel"
  "Demora is a one-window program that opens an encoder session, encodes,\nverifies and revokes a guest card and closes the session, showing every\nresult of the library with its text.")
set(CPACK_DEBIAN_DEMORA_PACKAGE_DEPENDS "libvantrel0 ${_same}, qt6-qpa-plugins")
set(CPACK_DEBIAN_DEMORA_PACKAGE_RECOMMENDS "fonts-noto-cjk")

vantrel_package(vantrel-tools utils "tools for the Vantrel encoder library and Portello"
  "vtsim shows and changes the simulated workstation (encoders, cards,\ncollector, faults), which libvantrel-sim.so.0 in this package provides to\nthe library when its backend setting chooses it; locklog reads door lock\nlogs; vantrel-probe reports on the card readers, their cards (read-only),\n1-Wire adapters and serial bridges; pms-client sends one request to\nPortello as a PMS would; portello-load and portello-soak load and\nsoak-test Portello.")
set(CPACK_DEBIAN_VANTREL-TOOLS_PACKAGE_DEPENDS "libvantrel0 ${_same}")
set(CPACK_DEBIAN_VANTREL-TOOLS_PACKAGE_SUGGESTS "portello")
# It carries libvantrel-sim.so.0, the simulated workstation: ldconfig runs after it too.
set(CPACK_DEBIAN_VANTREL-TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/encoder/debian/triggers)

include(CPack)

# The packages as an integrator uses them (scripts/check-packages): made and
# unpacked into a scratch root first, then checked by lintian, the hardening of
# every packaged program, the units by systemd-analyze (sandbox included), the
# installed Portello serving requests and checking itself, the maintainer
# scripts through an installation, upgrade, removal and purge, the example
# program built against the installed tree. Only in a release tree for the
# prefix /usr.
if(BUILD_TESTING AND TARGET portello AND NOT VANTREL_SANITIZE AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(_check ${PROJECT_SOURCE_DIR}/scripts/check-packages)
  add_test(NAME packages_build COMMAND ${_check} build ${PROJECT_BINARY_DIR})
  set_tests_properties(packages_build PROPERTIES FIXTURES_SETUP vantrel_packages TIMEOUT 600)
  foreach(_step IN ITEMS lintian hardening unit serve lifecycle example)
    add_test(NAME packages_${_step} COMMAND ${_check} ${_step} ${PROJECT_BINARY_DIR})
    set_tests_properties(packages_${_step} PROPERTIES FIXTURES_REQUIRED vantrel_packages TIMEOUT 600)
  endforeach()
endif()
