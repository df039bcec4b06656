/*
 * Member writers shared by the sync records; each writes a key and then its value into the Writer.
 * The "optional" forms always write the key, with null when the value is absent. The "present"
 * forms omit the key entirely, which readers using kOmittedWhenAbsent or kOptional read back as
 * absent. write_string_list_member likewise omits an empty list.
 */
#include "sync/record_write.h"

namespace veltrane::sync {

void write_timestamp(Writer& writer, const base::Timestamp& value) {
  // The text format is the one the header describes; read_timestamp accepts it back, since it ends
  // in "Z".
  writer.string_value(value.to_rfc3339_z());
}

void write_string_member(Writer& writer, std::string_view key, std::string_view value) {
  writer.key(key);
  writer.string_value(value);
}

void write_optional_string_member(Writer& writer, std::string_view key,
                                  const std::optional<std::string>& value) {
  writer.key(key);
  if (value) {
    writer.string_value(*value);
  } else {
    writer.null_value();
  }
}

void write_present_string_member(Writer& writer, std::string_view key,
                                 const std::optional<std::string>& value) {
  // An absent value writes nothing, not even the key, so no null appears in the output.
  if (value) write_string_member(writer, key, *value);
}

void write_uuid_member(Writer& writer, std::string_view key, const base::Uuid& value) {
  writer.key(key);
  writer.string_value(value.to_string());
}

void write_unsigned_member(Writer& writer, std::string_view key, std::uint64_t value) {
  writer.key(key);
  writer.unsigned_value(value);
}

void write_present_unsigned_member(Writer& writer, std::string_view key,
                                   const std::optional<std::uint64_t>& value) {
  if (value) write_unsigned_member(writer, key, *value);
}

void write_bool_member(Writer& writer, std::string_view key, bool value) {
  writer.key(key);
  writer.bool_value(value);
}

void write_timestamp_member(Writer& writer, std::string_view key, const base::Timestamp& value) {
  writer.key(key);
  write_timestamp(writer, value);
}

void write_optional_timestamp_member(Writer& writer, std::string_view key,
                                     const std::optional<base::Timestamp>& value) {
  writer.key(key);
  if (value) {
    write_timestamp(writer, *value);
  } else {
    writer.null_value();
  }
}

void write_string_list_member(Writer& writer, std::string_view key,
                              const std::vector<std::string>& values) {
  // An empty list writes neither the key nor an empty array.
  if (values.empty()) return;
  writer.key(key);
  writer.begin_array();
  for (const std::string& value : values) writer.string_value(value);
  writer.end_array();
}

}  // namespace veltrane::sync
