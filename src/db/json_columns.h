// JSON-valued columns: free JSON values, lists of texts and lists of
// identifiers, with the failure texts every repository shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/uuid.h"

namespace veltrane::db {

// ["<uuid>","<uuid>"]: compact, in list order, duplicates kept.
std::string uuid_list_to_json(const std::vector<base::Uuid>& ids);
// ["text",...] with JSON escaping; appended to `out`.
void write_json_string_array(const std::vector<std::string>& texts, std::string& out);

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

// The text-list reader on its own; throws base::json::ParseError.
std::vector<std::string> json_parse_string_list(std::string_view text);
// The identifier-list reader on its own; throws base::json::ParseError.
std::vector<base::Uuid> json_parse_uuid_list(std::string_view text);

}  // namespace veltrane::db
