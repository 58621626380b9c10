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

# Rule: Portello's folders are layers, each including only its own and those
# below it: values < settings < store, adapters < protocols < net < http < app < forms
# (main.cpp, at the top, may include everything).
set(_rank_values 0)
set(_rank_settings 1)
set(_rank_store 2)
set(_rank_adapters 2)
set(_rank_protocols 3)
set(_rank_net 4)
set(_rank_http 5)
set(_rank_app 6)
set(_rank_forms 7)
foreach(layer values settings store adapters protocols net http app forms)
  file(GLOB_RECURSE _files "${ROOT}/server/${layer}/*.h" "${ROOT}/server/${layer}/*.cpp")
  foreach(f IN LISTS _files)
    file(STRINGS "${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/[A-Za-z]+\\.h\"")
    foreach(line IN LISTS _lines)
      string(REGEX REPLACE "^[^\"]*\"([a-z]+)/.*" "\\1" _target "${line}")
      if(DEFINED _rank_${_target} AND _rank_${_target} GREATER _rank_${layer})
        file(RELATIVE_PATH _rel "${ROOT}" "${f}")
        string(APPEND _violations "  ${_rel} (${layer}) includes a layer above it: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_violations)
  message(FATAL_ERROR "Portello's layers broken:\n${_violations}")
endif()
message(STATUS "layering: Portello's folders include only the layers below them")
