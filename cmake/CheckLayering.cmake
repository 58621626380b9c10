# Fails when a file includes a header of a layer above its own or of the other
# side. Run as: cmake -DROOT=<source tree> -P CheckLayering.cmake
#
# Rule: nothing in the library (encoder/), Portello (server/), Demora (demo/) or
# the non-simulated device folders includes the simulated workstation
# (devices/simulated/): an installed system must be able to run without it.
set(_checked encoder server demo devices/interfaces devices/backend devices/hardware)
set(_violations "")
foreach(dir IN LISTS _checked)
  file(GLOB_RECURSE _files "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.c" "${ROOT}/${dir}/*.cpp")
  foreach(f IN LISTS _files)
    file(STRINGS "${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"simulated/")
    foreach(line IN LISTS _lines)
      file(RELATIVE_PATH _rel "${ROOT}" "${f}")
      string(APPEND _violations "  ${_rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(_violations)
  message(FATAL_ERROR "simulated headers included outside devices/simulated/, the tools and the tests:\n${_violations}")
endif()
message(STATUS "layering: no simulated header outside devices/simulated/, the tools and the tests")
