# The export table of libvantrel is the list of VT_API functions in vantrel.h:
# a linker version script made from the header exports exactly those and hides
# everything else (including template instances of the C++ standard library).
function(vantrel_export_only_header_functions target header)
  file(STRINGS ${header} _decls REGEX "^VT_API ")
  set(_names "")
  foreach(_decl IN LISTS _decls)
    if(_decl MATCHES "^VT_API [A-Za-z0-9_]+ ([A-Za-z0-9_]+)\\(")
      string(APPEND _names "    ${CMAKE_MATCH_1};\n")
    endif()
  endforeach()
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${_map} CONTENT "{\n  global:\n${_names}  local: *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
endfunction()
