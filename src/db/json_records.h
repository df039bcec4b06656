// Records kept as JSON in a column: read either as an object with named fields (unknown
// keys skipped, a repeated key refused) or as an array of exactly the field values in order.
// Every fault is a base::json::ParseError naming it, for throw_json_column_error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"

namespace veltrane::db {

class JsonRecord {
 public:
  // `fields` are the record's keys in their written order.
  JsonRecord(const base::json::Value& value, std::string_view record_name,
             std::span<const std::string_view> fields, base::json::Position at);

  std::string required_string(std::size_t field) const;
  // Missing or null gives none.
  std::optional<std::string> optional_string(std::size_t field) const;
  bool required_bool(std::size_t field) const;
  std::vector<std::string> required_string_list(std::size_t field) const;

 private:
  const base::json::Value* required(std::size_t field) const;
  [[noreturn]] void fail(std::string message) const;

  std::span<const std::string_view> fields_;
  std::vector<const base::json::Value*> values_;
  base::json::Position at_;
};

// Parses a whole column text (white space allowed around the value); faults are ParseError.
base::json::Value parse_json_document(std::string_view text);
// The position just past the end of `text`, for faults found after parsing.
base::json::Position end_position(std::string_view text);
// A list of records: the text must hold a JSON array.
const base::json::Array& expect_array(const base::json::Value& value, base::json::Position at);

}  // namespace veltrane::db
