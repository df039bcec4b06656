// JSON-valued columns: free JSON values, lists of texts and lists of
// identifiers, with the failure texts every repository shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/uuid.h"

namespace veltrane::db {

// ["<uuid>","<uuid>"]: compact, in list order, duplicates kept.
std::string uuid_list_to_json(const std::vector<base::Uuid>& ids);
// ["text",...] with JSON escaping; appended to `out`.
void write_json_string_array(const std::vector<std::string>& texts, std::string& out);

// One member of a JSON object being built: "," unless `first`, the key, ":" and the number in
// the JSON writer's shortest form, or null when it is not finite.
void write_json_number_entry(std::string& out, bool first, std::string_view key, double value);

// Readers: a failure is a conversion failure (SqliteError) whose message is
// "Invalid JSON for <record>.<column>: '<first 50 bytes>...' - <fault>".
base::json::Value parse_json_value_text(std::string_view text, std::string_view record,
                                        std::string_view column);
std::optional<base::json::Value> parse_optional_json_value(const std::optional<std::string>& text,
                                                           std::string_view record,
                                                           std::string_view column);
std::vector<std::string> parse_string_list_json(std::string_view text, std::string_view record,
                                                std::string_view column);
std::vector<base::Uuid> parse_uuid_list_json(std::string_view text, std::string_view record,
                                             std::string_view column);
// The conversion failure of a JSON column whose text the reader refused:
// "Invalid JSON for <record>.<column>: '<first 50 bytes>...' - <fault>".
[[noreturn]] void throw_json_column_error(std::string_view text, std::string_view record,
                                          std::string_view column, const std::exception& fault);

// A JSON array whose elements `read` turns into records, one element at a time. A fault that
// `read` reports (any base::json::Error) is reported where reading stopped, after that element,
// as the JSON reader reports its own; throws base::json::Error.
template <class T, class Read>
std::vector<T> read_json_array(std::string_view text, Read&& read) {
  base::json::Reader r(text);
  if (!r.begin_array()) {
    base::json::Value v = r.read_value();
    r.fail("invalid type: " + base::json::describe(v) + ", expected a sequence");
  }
  std::vector<T> out;
  while (r.next_element()) {
    base::json::Value v = r.read_value();
    try {
      out.push_back(read(v));
    } catch (const base::json::ParseError&) {
      throw;
    } catch (const base::json::Error& e) {
      r.fail(e.what());
    }
  }
  r.finish();
  return out;
}

// The text-list reader on its own; throws base::json::ParseError.
std::vector<std::string> json_parse_string_list(std::string_view text);
// The identifier-list reader on its own; throws base::json::ParseError.
std::vector<base::Uuid> json_parse_uuid_list(std::string_view text);

}  // namespace veltrane::db
