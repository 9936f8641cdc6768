# Writes a C++ source that holds the bytes of files, for the copy of the
# example templates built into the program.
#
#   cmake -DOUTPUT=out.cc -DINPUTS="a|b" -P embed_files.cmake
#
# The source defines zelstat::BuiltinStarterFiles(), which returns each
# file's name (without its directory) and bytes, in the order given.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(body "")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes to a line.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char kFile${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND table
    "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.part"
"// Made by cmake/embed_files.cmake from the example server directory; do not edit.
#include \"run/starter_files.h\"

namespace zelstat {

namespace {
${body}}  // namespace

std::vector<BuiltinFile> BuiltinStarterFiles() {
  return {
${table}  };
}

}  // namespace zelstat
")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
