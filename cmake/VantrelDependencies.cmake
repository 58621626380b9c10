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
# Portello loads the HTTP library (and GnuTLS with it) only when it serves HTTP
# (server/http/MicroHttpdLibrary.h): it is not linked, and is found at run time
# by the soname read here. MicroHttpd::headers gives its header and dlopen;
# VANTREL_MICROHTTPD_PACKAGE is the Debian package that holds it.
find_library(MICROHTTPD_LIBRARY NAMES microhttpd HINTS ${MICROHTTPD_LIBRARY_DIRS} REQUIRED)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${MICROHTTPD_LIBRARY} OUTPUT_VARIABLE _mhd_dynamic RESULT_VARIABLE _mhd_read)
if(NOT _mhd_read EQUAL 0 OR NOT _mhd_dynamic MATCHES "SONAME +(libmicrohttpd\\.so\\.([0-9]+))")
  message(FATAL_ERROR "cannot read the soname of ${MICROHTTPD_LIBRARY}")
endif()
set(VANTREL_MICROHTTPD_SONAME ${CMAKE_MATCH_1})
set(VANTREL_MICROHTTPD_PACKAGE libmicrohttpd${CMAKE_MATCH_2})
add_library(MicroHttpd::headers INTERFACE IMPORTED)
set_target_properties(MicroHttpd::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MICROHTTPD_INCLUDE_DIRS}"
  INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)

# pugixml ships a CMake config on Debian.
find_package(pugixml REQUIRED)

# SOCI on Debian has neither a CMake config nor a pkg-config file: find it by path.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIBRARY NAMES soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIBRARY NAMES soci_sqlite3 REQUIRED)
find_library(SOCI_POSTGRESQL_LIBRARY NAMES soci_postgresql REQUIRED)  # loaded at run time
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
  # The PostgreSQL backend is not linked: SOCI loads it (and libpq with it) by
  # name when a program first connects to a PostgreSQL store. Its header is
  # read for the connection's socket (store/PostgresqlSession.cpp).
  add_library(Soci::postgresql-headers INTERFACE IMPORTED)
  set_target_properties(Soci::postgresql-headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SOCI_INCLUDE_DIR};${PostgreSQL_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "Soci::core;${CMAKE_DL_LIBS}")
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
