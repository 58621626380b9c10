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

# The card-making exports are declared in the header with the card kind they make
# ("VT_API vt_result MakeGuestCard(VT_BUILDER_ARGS); /* kind 4 */"); this writes
# one VT_DEFINE_BUILDER(name, kind) line per such declaration into output, which
# the library's builders file includes. The header's kind is then the one the
# export makes, and a new kind's export is its line in the header.
function(vantrel_builder_exports header output)
  file(STRINGS ${header} _decls REGEX "^VT_API vt_result [A-Za-z0-9_]+\\(VT_BUILDER_ARGS\\);")
  set(_lines "")
  foreach(_decl IN LISTS _decls)
    if(_decl MATCHES "^VT_API vt_result ([A-Za-z0-9_]+)\\(VT_BUILDER_ARGS\\); */\\* kind ([0-9]+)[: ]")
      string(APPEND _lines "VT_DEFINE_BUILDER(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2})\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output}
    CONTENT "// Made by the build from the builder declarations of vantrel.h.\n${_lines}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
