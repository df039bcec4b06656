# Writes a C++ source holding every migration file's exact bytes, in name
# order. Run at build time: -DSRC_DIR=<migrations dir> -DOUT=<file.cpp>.
file(GLOB files "${SRC_DIR}/*.sql")
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(f ${files})
  get_filename_component(name "${f}" NAME_WE)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR len "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kMigration${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kMigration${i}), ${len})},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(content "// Generated from src/db/migrations/*.sql by cmake/embed_migrations.cmake. Do not edit.
#include \"db/migrations.h\"

namespace veltrane::db {
namespace {
${body}
const Migration kMigrations[] = {
${table}    {\"\", std::string_view()},
};
}  // namespace

std::span<const Migration> embedded_migrations() {
  return std::span<const Migration>(kMigrations, ${i});
}

}  // namespace veltrane::db
")
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
write_if_changed("${OUT}" "${content}")
