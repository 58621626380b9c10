# Every external dependency of the project, found in one place.
# Debian packages; scripts/install-deps.sh installs them.

find_package(Threads REQUIRED)
if(BUILD_TESTING AND NOT VANTREL_FUZZ)
  find_package(GTest REQUIRED)
endif()
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
# Portello's HTTPS API: the HTTP server library (TLS through GnuTLS); libcurl is
# the client of the API's tests and of the load tool.
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)

# pugixml ships a CMake config on Debian.
find_package(pugixml REQUIRED)

# SOCI on Debian has neither a CMake config nor a pkg-config file: find it by path.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIBRARY NAMES soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIBRARY NAMES soci_sqlite3 REQUIRED)
find_library(SOCI_POSTGRESQL_LIBRARY NAMES soci_postgresql REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(ZLIB REQUIRED)
if(NOT TARGET Soci::sqlite3)
  add_library(Soci::core UNKNOWN IMPORTED)
  set_target_properties(Soci::core PROPERTIES
    IMPORTED_LOCATION ${SOCI_CORE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SOCI_INCLUDE_DIR})
  add_library(Soci::sqlite3 UNKNOWN IMPORTED)
  set_target_properties(Soci::sqlite3 PROPERTIES
    IMPORTED_LOCATION ${SOCI_SQLITE3_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SOCI_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Soci::core;SQLite::SQLite3")
  add_library(Soci::postgresql UNKNOWN IMPORTED)
  set_target_properties(Soci::postgresql PROPERTIES
    IMPORTED_LOCATION ${SOCI_POSTGRESQL_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SOCI_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Soci::core;PostgreSQL::PostgreSQL")
endif()

if(VANTREL_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
  if(BUILD_TESTING)
    find_package(Qt6 REQUIRED COMPONENTS Test)
  endif()
endif()
if(VANTREL_GUI OR VANTREL_FUZZ)
  # Portello tells the service manager when it listens, how it does, when it
  # stops, and feeds its watchdog (the core does: a fuzz tree builds it too).
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
endif()
if(VANTREL_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Adds every *.cpp below the given folders to a target. New files are picked up
# at the next build (CONFIGURE_DEPENDS), so adding a source needs no CMake edit.
function(vantrel_glob_sources target)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    target_sources(${target} PRIVATE ${_srcs})
  endforeach()
endfunction()
