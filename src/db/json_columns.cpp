/*
 * Reads and writes the JSON text kept in columns: lists of strings, lists of UUIDs and free JSON
 * values. The writers build compact JSON by hand into a string. The readers use the streaming
 * reader, or a full parse for free values, and fail turns a ParseError into a conversion
 * SqliteError that names the record and column and shows the start of the stored text.
 */
#include "db/json_columns.h"

#include "base/json_number.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "db/sqlite_error.h"

namespace veltrane::db {
namespace {

namespace json = base::json;

constexpr size_t kShownBytes = 50;

// The stored text shown in a failure: at most 50 bytes, never cutting a
// UTF-8 sequence in two.
std::string_view shown_prefix(std::string_view text) {
  if (text.size() <= kShownBytes) return text;
  // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a sequence's lead
  // byte. If a three-byte character starts at byte 49, text[50] is a continuation byte, end steps
  // back to 49, and 49 bytes are shown.
  size_t end = kShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

[[noreturn]] void fail(std::string_view text, std::string_view record, std::string_view column,
                       const std::exception& e) {
  std::string m = "Invalid JSON for ";
  m += record;
  m += '.';
  m += column;
  m += ": '";
  m += shown_prefix(text);
  m += "...' - ";
  m += e.what();
  // The failure is reported at column index 0 with Text as the stored type.
  throw SqliteError::conversion(0, StoredType::Text, std::move(m));
}

template <class Element>
std::vector<Element> read_list(std::string_view text, Element (*convert)(json::Reader&)) {
  json::Reader r(text);
  // A text that is valid JSON but not an array is still read in full, so the failure can describe
  // what it found, such as an object or a number.
  if (!r.begin_array()) {
    json::Value v = r.read_value();
    r.fail("invalid type: " + json::describe(v) + ", expected a sequence");
  }
  std::vector<Element> out;
  while (r.next_element()) out.push_back(convert(r));
  r.finish();
  return out;
}

std::string read_string_element(json::Reader& r) {
  json::Value v = r.read_value();
  if (const std::string* s = v.if_string()) return *s;
  r.fail("invalid type: " + json::describe(v) + ", expected a string");
}

base::Uuid read_uuid_element(json::Reader& r) {
  json::Value v = r.read_value();
  const std::string* s = v.if_string();
  if (s == nullptr)
    r.fail("invalid type: " + json::describe(v) + ", expected a formatted UUID string");
  std::string fault;
  // Parse reports its reason in `fault`, which is passed on as the reader's failure text.
  auto id = base::Uuid::parse(*s, &fault);
  if (!id) r.fail(fault);
  return *id;
}

}  // namespace

void throw_json_column_error(std::string_view text, std::string_view record,
                             std::string_view column, const std::exception& fault) {
  fail(text, record, column, fault);
}

std::string uuid_list_to_json(const std::vector<base::Uuid>& ids) {
  std::string out;
  out.reserve(128);
  // The UUID strings are written between quotes without escaping, and an empty list gives [].
  out += '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += ids[i].to_string();
    out += '"';
  }
  out += ']';
  return out;
}

void write_json_string_array(const std::vector<std::string>& texts, std::string& out) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    json::append_escaped_string(out, texts[i]);
  }
  out += ']';
}

json::Value parse_json_value_text(std::string_view text, std::string_view record,
                                  std::string_view column) {
  try {
    return json::parse(text);
  } catch (const json::ParseError& e) {
    fail(text, record, column, e);
  }
}

std::optional<json::Value> parse_optional_json_value(const std::optional<std::string>& text,
                                                     std::string_view record,
                                                     std::string_view column) {
  // An absent value and an empty string both read as no value, so an empty column never reaches
  // the parser.
  if (!text || text->empty()) return std::nullopt;
  return parse_json_value_text(*text, record, column);
}

std::vector<std::string> json_parse_string_list(std::string_view text) {
  return read_list<std::string>(text, read_string_element);
}

std::vector<std::string> parse_string_list_json(std::string_view text, std::string_view record,
                                                std::string_view column) {
  // Only ParseError is turned into the column failure; the element readers report through the
  // reader, so their faults arrive as ParseError too.
  try {
    return json_parse_string_list(text);
  } catch (const json::ParseError& e) {
    fail(text, record, column, e);
  }
}

std::vector<base::Uuid> json_parse_uuid_list(std::string_view text) {
  return read_list<base::Uuid>(text, read_uuid_element);
}

std::vector<base::Uuid> parse_uuid_list_json(std::string_view text, std::string_view record,
                                             std::string_view column) {
  try {
    return json_parse_uuid_list(text);
  } catch (const json::ParseError& e) {
    fail(text, record, column, e);
  }
}

void write_json_number_entry(std::string& out, bool first, std::string_view key, double value) {
  if (!first) out += ',';
  base::json::append_escaped_string(out, key);
  out += ':';
  base::json::append_double(out, value);  // null when not finite
}

}  // namespace veltrane::db
