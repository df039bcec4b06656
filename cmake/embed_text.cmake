# Writes a C++ source defining `std::string_view <FUNCTION>()` in namespace veltrane::db that
# returns the exact bytes of one file. Run at build time:
# -DIN=<file> -DOUT=<file.cpp> -DHEADER=<header to include> -DFUNCTION=<name>.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR len "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(source "${IN}" NAME)
set(content "// Generated from ${source} by cmake/embed_text.cmake. Do not edit.
#include \"${HEADER}\"

namespace veltrane::db {
namespace {
const unsigned char kText[] = {${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() {
  return std::string_view(reinterpret_cast<const char*>(kText), ${len});
}

}  // namespace veltrane::db
")
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
write_if_changed("${OUT}" "${content}")
