# Turns files into C++ data, so a program carries them built in.
# Run as: cmake -DOUT=<file.cpp> -DFILES="<a;b;...>" -P EmbedFiles.cmake
# Each file NAME.EXT becomes `const unsigned char kWeb_NAME_EXT[]` (its bytes and
# a zero after them) and `const std::size_t kWeb_NAME_EXT_size`.
set(_text "// Made by cmake/EmbedFiles.cmake from the files named below; do not edit.\n#include <cstddef>\n")
foreach(f IN LISTS FILES)
  get_filename_component(_name "${f}" NAME)
  string(MAKE_C_IDENTIFIER "${_name}" _id)
  file(READ "${f}" _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" _bytes "${_bytes}")
  string(APPEND _text "\n// ${_name}\nextern const unsigned char kWeb_${_id}[];\nextern const std::size_t kWeb_${_id}_size;\n"
         "const unsigned char kWeb_${_id}[] = {\n${_bytes}0x00};\nconst std::size_t kWeb_${_id}_size = ${_size};\n")
endforeach()
file(WRITE "${OUT}.new" "${_text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
