// Member writers shared by the sync records: one family for both layouts, since the
// base::json::Writer they write into holds the layout, the depth and the separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::sync {

using base::json::Layout;
using base::json::Writer;

// A timestamp value: UTC, "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits only when the
// sub-second part is not zero, then "Z".
void write_timestamp(Writer& writer, const base::Timestamp& value);

void write_string_member(Writer& writer, std::string_view key, std::string_view value);
// The text, or null when absent.
void write_optional_string_member(Writer& writer, std::string_view key,
                                  const std::optional<std::string>& value);
// Written only when present.
void write_present_string_member(Writer& writer, std::string_view key,
                                 const std::optional<std::string>& value);
// 36 lower-case hyphenated characters.
void write_uuid_member(Writer& writer, std::string_view key, const base::Uuid& value);
void write_unsigned_member(Writer& writer, std::string_view key, std::uint64_t value);
// Written only when present.
void write_present_unsigned_member(Writer& writer, std::string_view key,
                                   const std::optional<std::uint64_t>& value);
void write_bool_member(Writer& writer, std::string_view key, bool value);
void write_timestamp_member(Writer& writer, std::string_view key, const base::Timestamp& value);
// The timestamp, or null when absent.
void write_optional_timestamp_member(Writer& writer, std::string_view key,
                                     const std::optional<base::Timestamp>& value);
// An array of strings, written only when the list is not empty.
void write_string_list_member(Writer& writer, std::string_view key,
                              const std::vector<std::string>& values);

// One record written by `write` as a whole text in `layout`.
template <class Record>
std::string write_document(const Record& record, Layout layout,
                           void (*write)(Writer&, const Record&)) {
  std::string out;
  Writer writer(out, layout);
  write(writer, record);
  return out;
}

}  // namespace veltrane::sync
