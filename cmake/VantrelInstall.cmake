# Where every deliverable goes on installation (GNUInstallDirs), grouped in the
# components that become the Debian packages (VantrelPackaging.cmake):
#   libvantrel0    libvantrel.so.0 (the library's run-time file)
#   libvantrel-dev vantrel.h (with vantrel_version.h), libvantrel.so, vantrel.pc, the CMake package config,
#                  vantrel(3)
#   portello       the server, its read-only data, the service files, man page
#   demora         the demonstration program and its read-only data
#   vantrel-tools  vtsim, locklog, vantrel-probe, pms-client, portello-load, portello-soak
# Programs look for read-only data beside themselves first, then in
# <datadir>/<program> (common/install/installed_data.h).
include(CMakePackageConfigHelpers)

set(_doc ${PROJECT_SOURCE_DIR}/doc)
set(_install ${PROJECT_SOURCE_DIR}/server/install)
set(_texts ${PROJECT_SOURCE_DIR}/common/result_text/EncodeMsg.ini)

# Man pages (with the project's version) and changelogs are installed compressed (gzip -n: the same bytes at
# every build), made by the target vantrel_docs.
set(_gzipped "")
function(vantrel_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -n -9 -c ${source} > ${output} DEPENDS ${source} VERBATIM)
  set(_gzipped ${_gzipped} ${output} PARENT_SCOPE)
endfunction()
# Pages of section 1 (programs); vantrel_install_man_section for the others.
function(vantrel_install_man component)
  vantrel_install_man_section(${component} 1 ${ARGN})
  set(_gzipped ${_gzipped} PARENT_SCOPE)
endfunction()
function(vantrel_install_man_section component section)
  foreach(_page IN LISTS ARGN)
    configure_file(${_doc}/man/${_page}.${section}.in ${PROJECT_BINARY_DIR}/man/${_page}.${section} @ONLY)
    vantrel_gzip(${PROJECT_BINARY_DIR}/man/${_page}.${section} ${PROJECT_BINARY_DIR}/man/${_page}.${section}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${_page}.${section}.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endforeach()
  set(_gzipped ${_gzipped} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)

# --- libvantrel0 and libvantrel-dev -------------------------------------------
install(TARGETS vantrel EXPORT VantrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvantrel0 NAMELINK_COMPONENT libvantrel-dev)
install(FILES ${PROJECT_SOURCE_DIR}/encoder/include/vantrel.h ${PROJECT_BINARY_DIR}/encoder/include/vantrel_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvantrel-dev)
# vantrel(3) is made from vantrel.h by vantrel_man_page, so the page cannot
# disagree with the header; the ctest vantrel_man_page_matches_header checks
# that it documents every export and result code and formats cleanly.
set(_vantrel_h ${PROJECT_SOURCE_DIR}/encoder/include/vantrel.h)
set(_vantrel_3 ${PROJECT_BINARY_DIR}/man/vantrel.3)
add_executable(vantrel_man_page ${_doc}/man/vantrel_man_page.cpp)
add_custom_command(OUTPUT ${_vantrel_3}
  COMMAND vantrel_man_page ${_vantrel_h} ${PROJECT_VERSION} ${_vantrel_3}
  DEPENDS vantrel_man_page ${_vantrel_h} VERBATIM)
vantrel_gzip(${_vantrel_3} ${_vantrel_3}.gz)
install(FILES ${_vantrel_3}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT libvantrel-dev)
if(BUILD_TESTING AND NOT VANTREL_FUZZ)
  add_test(NAME vantrel_man_page_matches_header
    COMMAND ${CMAKE_COMMAND} -DHEADER=${_vantrel_h} -DPAGE=${_vantrel_3} -P ${CMAKE_CURRENT_LIST_DIR}/CheckManPage.cmake)
endif()

# vantrel.pc names its folders relative to its own place (${pcfiledir}), not the
# prefix of this configuration, so the installed tree may be moved.
file(RELATIVE_PATH VANTREL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH VANTREL_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VANTREL_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" VANTREL_PC_TO_PREFIX "${VANTREL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/vantrel.pc.in ${PROJECT_BINARY_DIR}/vantrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantrel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libvantrel-dev)

set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Vantrel)
install(EXPORT VantrelTargets NAMESPACE Vantrel:: DESTINATION ${_cmakedir} COMPONENT libvantrel-dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/VantrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantrelConfig.cmake INSTALL_DESTINATION ${_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantrelConfig.cmake ${PROJECT_BINARY_DIR}/VantrelConfigVersion.cmake
  DESTINATION ${_cmakedir} COMPONENT libvantrel-dev)
install(FILES ${_doc}/examples/issue_card.c
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libvantrel-dev/examples COMPONENT libvantrel-dev)

# --- the tools ------------------------------------------------------------------
install(TARGETS vtsim locklog vantrel-probe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vantrel-tools)
# The simulated workstation: vtsim's, and the one the library loads when the
# backend setting chooses it (no development link: nothing builds against it).
install(TARGETS vantrel-sim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT vantrel-tools NAMELINK_SKIP)
vantrel_install_man(vantrel-tools vtsim locklog vantrel-probe)
set(_components libvantrel0 libvantrel-dev vantrel-tools)

if(TARGET portello)
  # --- portello -----------------------------------------------------------------
  set(_portello_data ${CMAKE_INSTALL_DATADIR}/portello)
  install(TARGETS portello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT portello)
  install(FILES ${_texts} DESTINATION ${_portello_data}/Db COMPONENT portello)
  install(FILES ${_install}/Zarimo.ini ${_install}/Option.ini ${_install}/schema.sql ${_install}/schema-postgresql.sql
    DESTINATION ${_portello_data} COMPONENT portello)
  install(PROGRAMS ${_install}/prepare-program-folder.sh RENAME prepare-program-folder
    DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/portello COMPONENT portello)
  install(PROGRAMS ${_install}/backup-store.sh RENAME backup-store
    DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/portello COMPONENT portello)
  # The service files, where the service manager reads packaged units (<prefix>/lib,
  # not the multiarch library folder): the server, and the daily backup of its
  # record store. The service's user is made by the package's postinst.
  foreach(_unit portello.service portello-backup.service)
    configure_file(${_install}/${_unit}.in ${PROJECT_BINARY_DIR}/${_unit} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${_unit} DESTINATION lib/systemd/system COMPONENT portello)
  endforeach()
  install(FILES ${_install}/portello-backup.timer DESTINATION lib/systemd/system COMPONENT portello)
  # The machine's encoder settings (/etc/vantrel, conffiles of the package): the
  # device backend, and the site constants left at their defaults with every
  # key described. site.ini becomes readable by the service's group only in
  # the postinst (dpkg-statoverride).
  install(FILES ${_install}/devices.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vantrel COMPONENT portello)
  install(FILES ${_install}/site.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vantrel
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT portello)
  vantrel_install_man(portello portello)
  vantrel_install_man_section(portello 5 Option.ini Zarimo.ini devices.ini site.ini)
  # The README, which the man page and the unit name (gzip -n like the changelog).
  vantrel_gzip(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.md.gz)
  install(FILES ${PROJECT_BINARY_DIR}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/portello COMPONENT portello)
  foreach(_page operations.md)
    vantrel_gzip(${_doc}/${_page} ${PROJECT_BINARY_DIR}/${_page}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/${_page}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/portello COMPONENT portello)
  endforeach()
  # The JSON API's contract, also served by Portello at /v1/openapi.json.
  install(FILES ${PROJECT_SOURCE_DIR}/server/http/web/openapi.json
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/portello COMPONENT portello)

  install(TARGETS pms-client portello-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vantrel-tools)
  vantrel_install_man(vantrel-tools pms-client portello-load)
  list(APPEND _components portello)
endif()
if(TARGET portello-soak)
  install(TARGETS portello-soak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vantrel-tools)
  vantrel_install_man(vantrel-tools portello-soak)
endif()

if(TARGET demora)
  # --- demora -------------------------------------------------------------------
  install(TARGETS demora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demora)
  install(FILES ${_install}/Zarimo.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/demora COMPONENT demora)
  install(FILES ${_texts} DESTINATION ${CMAKE_INSTALL_DATADIR}/demora/Db COMPONENT demora)
  vantrel_install_man(demora demora)
  list(APPEND _components demora)
endif()

# Every package carries the licence as its copyright file and a changelog.
set(_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
vantrel_gzip(${_doc}/changelog ${_changelog})
add_custom_target(vantrel_docs ALL DEPENDS ${_gzipped})
foreach(_component IN LISTS _components)
  install(FILES ${_doc}/copyright ${_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_component} COMPONENT ${_component})
endforeach()
set(VANTREL_INSTALL_COMPONENTS ${_components})
