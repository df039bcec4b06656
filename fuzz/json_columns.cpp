// The stored JSON columns: free values, lists of texts and lists of identifiers. Any stored
// text is read or refused with a conversion failure; a list read is written and read back equal.
#include "db/json_columns.h"
#include "db/sqlite_error.h"
#include "fuzz_support.h"

namespace db = veltrane::db;
using veltrane::fuzz::expect;
using veltrane::fuzz::read_or_refuse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = veltrane::fuzz::as_text(data, size);
  read_or_refuse<db::SqliteError>([&] { return db::parse_json_value_text(text, "row", "column"); });
  read_or_refuse<db::SqliteError>(
      [&] { return db::parse_optional_json_value(std::string(text), "row", "column"); });

  if (const auto texts = read_or_refuse<db::SqliteError>(
          [&] { return db::parse_string_list_json(text, "row", "column"); })) {
    std::string written;
    db::write_json_string_array(*texts, written);
    expect(db::json_parse_string_list(written) == *texts, "a written text list reads back equal",
           text, written);
  }

  if (const auto ids = read_or_refuse<db::SqliteError>(
          [&] { return db::parse_uuid_list_json(text, "row", "column"); })) {
    const std::string written = db::uuid_list_to_json(*ids);
    expect(db::json_parse_uuid_list(written) == *ids, "a written identifier list reads back equal",
           text, written);
  }
  return 0;
}
