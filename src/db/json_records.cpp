/*
 * Reads a record out of a parsed JSON value that is either an object with named members or an
 * array with one element per field, in order. The constructor only binds each field index to a
 * pointer into `value`, so `value` must outlive the record. The typed getters then check presence
 * and type, failing with a ParseError at the position given to the constructor.
 */
#include "db/json_records.h"

namespace veltrane::db {

namespace json = base::json;

JsonRecord::JsonRecord(const json::Value& value, std::string_view record_name,
                       std::span<const std::string_view> fields, json::Position at)
    : fields_(fields), values_(fields.size(), nullptr), at_(at) {
  if (const json::Object* object = value.if_object()) {
    for (const json::Member& m : *object) {
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        // Members not named in fields_ are ignored, and a named one seen twice fails. A field
        // never seen stays null, and only the required getters fail on it.
        if (m.key != fields_[i]) continue;
        if (values_[i] != nullptr) fail("duplicate field `" + std::string(fields_[i]) + "`");
        values_[i] = &m.value;
      }
    }
    return;
  }
  if (const json::Array* array = value.if_array()) {
    // The array form is positional and its length must match exactly: 3 elements for 4 fields
    // fails with "invalid length 3".
    if (array->size() != fields_.size()) {
      fail("invalid length " + std::to_string(array->size()) + ", expected struct " +
           std::string(record_name) + " with " + std::to_string(fields_.size()) + " elements");
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) values_[i] = &(*array)[i];
    return;
  }
  fail("invalid type: " + json::describe(value) + ", expected struct " + std::string(record_name));
}

void JsonRecord::fail(std::string message) const {
  throw json::ParseError(std::move(message), at_);
}

const json::Value* JsonRecord::required(std::size_t field) const {
  // `field` must be below the number of fields; it is not checked here.
  if (values_[field] == nullptr) fail("missing field `" + std::string(fields_[field]) + "`");
  return values_[field];
}

std::string JsonRecord::required_string(std::size_t field) const {
  const json::Value* v = required(field);
  if (const std::string* s = v->if_string()) return *s;
  fail("invalid type: " + json::describe(*v) + ", expected a string");
}

std::optional<std::string> JsonRecord::optional_string(std::size_t field) const {
  const json::Value* v = values_[field];
  // An absent field and an explicit null both give nothing; any other value that is not a string
  // fails.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (const std::string* s = v->if_string()) return *s;
  fail("invalid type: " + json::describe(*v) + ", expected a string");
}

bool JsonRecord::required_bool(std::size_t field) const {
  const json::Value* v = required(field);
  if (const bool* b = v->if_bool()) return *b;
  fail("invalid type: " + json::describe(*v) + ", expected a boolean");
}

std::vector<std::string> JsonRecord::required_string_list(std::size_t field) const {
  const json::Value* v = required(field);
  const json::Array* array = v->if_array();
  if (array == nullptr) fail("invalid type: " + json::describe(*v) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve(array->size());
  // Every element must be a string; the first one that is not fails the whole list.
  for (const json::Value& e : *array) {
    const std::string* s = e.if_string();
    if (s == nullptr) fail("invalid type: " + json::describe(e) + ", expected a string");
    out.push_back(*s);
  }
  return out;
}

json::Value parse_json_document(std::string_view text) {
  return json::parse(text);
}

json::Position end_position(std::string_view text) {
  // Counts newlines to find where the text ends. Each newline advances the line and restarts the
  // column, and any other byte advances the column, so "ab\ncd" ends two columns into the next
  // line.
  json::Position p;
  for (char c : text) {
    if (c == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

// Returns the array itself rather than a copy, so it lives only as long as `value`.
const json::Array& expect_array(const json::Value& value, json::Position at) {
  if (const json::Array* array = value.if_array()) return *array;
  throw json::ParseError("invalid type: " + json::describe(value) + ", expected a sequence", at);
}

}  // namespace veltrane::db
