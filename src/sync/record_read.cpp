/*
 * Implements the shared sync record reading rules. Each scalar reader first peeks through
 * read_scalar, so a container ahead fails without being read. It then reads one Value, checks its
 * kind and range, and fails through the Reader with messages shaped like "invalid type: X,
 * expected Y" or "invalid value: X, expected Y". read_record drives a caller's per-member callback
 * for both the object and the array form, tracks which members were seen, and applies the presence
 * rules once the container ends. read_enum accepts a string or a one-member object whose value is
 * null.
 */
#include "sync/record_read.h"

#include <limits>
#include <utility>

#include "base/json_number.h"

namespace veltrane::sync::record_read {
namespace {

using base::json::ParseError;
using base::json::Value;

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedValue = "expected value";

// type_message("sequence", "a string") gives "invalid type: sequence, expected a string".
std::string type_message(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  text.append(found).append(", expected ").append(expected);
  return text;
}

std::string value_message(const Value& found, std::string_view expected) {
  std::string text = "invalid value: ";
  text.append(base::json::describe(found)).append(", expected ").append(expected);
  return text;
}

// The next value, which the caller wants to be a scalar of some kind: a container ahead fails
// where it starts (it is not read), the end of the text at the next place.
Value read_scalar(Reader& reader, std::string_view expected) {
  // With no text left, the fault is reported at the next place. An opening bracket or brace fails
  // at once, before the container is read.
  const auto next = reader.peek();
  if (!next) reader.fail_at_next(std::string(kEofValue));
  if (*next == '[') reader.fail(type_message("sequence", expected));
  if (*next == '{') reader.fail(type_message("map", expected));
  return reader.read_value();
}

[[noreturn]] void fail_type(const Reader& reader, const Value& found, std::string_view expected) {
  reader.fail(type_message(base::json::describe(found), expected));
}

// element_count(1) gives "1 element"; element_count(13) gives "13 elements".
std::string element_count(std::size_t count) {
  std::string text = std::to_string(count);
  text.append(count == 1 ? " element" : " elements");
  return text;
}

// Compares the last three characters case-insensitively; only ASCII capitals are lowered by adding
// 32.
bool ends_with_utc(std::string_view text) {
  if (text.size() < 3) return false;
  const std::string_view tail = text.substr(text.size() - 3);
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  return lower(tail[0]) == 'u' && lower(tail[1]) == 't' && lower(tail[2]) == 'c';
}

}  // namespace

base::json::Position key_position(const Reader& reader) {
  base::json::Position position = reader.position();
  // A column already at 0 is left there rather than wrapping below zero.
  if (position.column > 0) --position.column;
  return position;
}

void read_record(Reader& reader, std::string_view name, std::span<const MemberRule> members,
                 const std::function<void(std::size_t)>& read_member) {
  if (reader.begin_object()) {
    std::vector<bool> seen(members.size(), false);
    while (const auto key = reader.next_key()) {
      std::size_t index = 0;
      while (index < members.size() && members[index].key != *key) ++index;
      if (index == members.size()) {
        reader.read_value();
        continue;
      }
      // A repeated known key, such as two "hash" members, throws at that key's position rather
      // than overwriting the first value.
      if (seen[index]) throw ParseError("duplicate field `" + *key + "`", key_position(reader));
      seen[index] = true;
      read_member(index);
    }
    // Only kRequired members fail when missing from an object; the other presence classes leave
    // the record's prior value.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!seen[i] && members[i].presence == Presence::kRequired) {
        reader.fail("missing field `" + std::string(members[i].key) + "`");
      }
    }
    return;
  }
  // Array form: values are taken in member order. Once next_element reports the end, each
  // remaining kRequired or kOptional member fails. A 6-value PushConfirmation array fails at index
  // 6 (remote_sequence) with "invalid length 6, expected struct PushConfirmation with 13
  // elements".
  if (reader.begin_array()) {
    bool ended = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!ended && !reader.next_element()) ended = true;
      if (!ended) {
        read_member(i);
        continue;
      }
      const Presence presence = members[i].presence;
      if (presence == Presence::kRequired || presence == Presence::kOptional) {
        reader.fail("invalid length " + std::to_string(i) + ", expected struct " +
                    std::string(name) + " with " + element_count(members.size()));
      }
    }
    // end_array is called only when every member was read and next_element never reported the end.
    if (!ended) reader.end_array();
    return;
  }
  // Neither an object nor an array; for a scalar, the value is read first so the position follows
  // it.
  fail_invalid_type(reader, "struct " + std::string(name));
}

void fail_invalid_type(Reader& reader, std::string_view expected) {
  fail_type(reader, read_scalar(reader, expected), expected);
}

bool read_null(Reader& reader) {
  if (reader.peek() != 'n') return false;
  // Reading checks the literal; anything starting with n that reads is null.
  reader.read_value();
  return true;
}

std::string read_string(Reader& reader) {
  constexpr std::string_view kExpected = "a string";
  Value value = read_scalar(reader, kExpected);
  if (!value.is_string()) fail_type(reader, value, kExpected);
  return value.as_string();
}

// A negative number is the right kind but out of range and gets "invalid value". Every other
// non-unsigned value gets "invalid type".
std::uint64_t read_u64(Reader& reader, std::string_view expected) {
  const Value value = read_scalar(reader, expected);
  if (const auto* number = value.if_unsigned()) return *number;
  if (value.is_signed()) reader.fail(value_message(value, expected));
  fail_type(reader, value, expected);
}

std::uint32_t read_u32(Reader& reader) {
  constexpr std::string_view kExpected = "u32";
  const Value value = read_scalar(reader, kExpected);
  if (const auto* number = value.if_unsigned()) {
    // 4294967295 is the largest accepted; 4294967296 fails with "invalid value".
    if (*number <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(*number);
    }
    reader.fail(value_message(value, kExpected));
  }
  if (value.is_signed()) reader.fail(value_message(value, kExpected));
  fail_type(reader, value, kExpected);
}

std::int32_t read_i32(Reader& reader) {
  constexpr std::string_view kExpected = "i32";
  const Value value = read_scalar(reader, kExpected);
  if (const auto* number = value.if_unsigned()) {
    // Unsigned values above 2147483647 and signed values below -2147483648 fail with "invalid
    // value"; every other non-number fails with "invalid type".
    if (*number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(*number);
    }
    reader.fail(value_message(value, kExpected));
  }
  if (const auto* number = value.if_signed()) {
    if (*number >= std::numeric_limits<std::int32_t>::min()) {
      return static_cast<std::int32_t>(*number);
    }
    reader.fail(value_message(value, kExpected));
  }
  fail_type(reader, value, kExpected);
}

bool read_bool(Reader& reader) {
  constexpr std::string_view kExpected = "a boolean";
  const Value value = read_scalar(reader, kExpected);
  if (const bool* flag = value.if_bool()) return *flag;
  fail_type(reader, value, kExpected);
}

base::Uuid read_uuid(Reader& reader) {
  constexpr std::string_view kExpected = "a formatted UUID string";
  const Value value = read_scalar(reader, kExpected);
  const std::string* text = value.if_string();
  if (text == nullptr) fail_type(reader, value, kExpected);
  std::string fault;
  // parse fills `fault` on failure, and that text follows "UUID parsing failed: ".
  const auto id = base::Uuid::parse(*text, &fault);
  if (!id) reader.fail("UUID parsing failed: " + fault);
  return *id;
}

base::Timestamp read_timestamp(Reader& reader) {
  constexpr std::string_view kExpected = "an RFC 3339 formatted date and time string";
  const Value value = read_scalar(reader, kExpected);
  const std::string* text = value.if_string();
  if (text == nullptr) fail_type(reader, value, kExpected);
  try {
    return base::parse_rfc3339(*text);
  } catch (const base::TimeParseError& first) {
    // A failure is final unless the text ends in "utc" in any letter case. Only then does the
    // retry below run.
    if (!ends_with_utc(*text)) reader.fail(first.what());
  }
  // The offset may also be spelt UTC, in any case.
  try {
    // The last three letters are replaced by "Z". If the retry also fails, its message is
    // reported, not the first attempt's.
    return base::parse_rfc3339(text->substr(0, text->size() - 3) + "Z");
  } catch (const base::TimeParseError& e) {
    reader.fail(e.what());
  }
}

Value read_json_value(Reader& reader) {
  Value value = reader.read_value();
  value.normalize();
  return value;
}

// For forms a and b the tail is "`a` or `b`". For a single form it is "`a`", and an empty list
// leaves nothing after "expected ".
std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> forms) {
  std::string text = "unknown variant `";
  text.append(found).append("`, expected ");
  if (forms.size() == 2) {
    text.append("`").append(forms[0]).append("` or `").append(forms[1]).append("`");
    return text;
  }
  if (forms.size() > 2) text.append("one of ");
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (i > 0) text.append(", ");
    text.append("`").append(forms[i]).append("`");
  }
  return text;
}

std::size_t read_enum(Reader& reader, std::span<const std::string_view> forms) {
  const auto next = reader.peek();
  if (!next) reader.fail_at_next(std::string(kEofValue));
  const auto index_of = [&](std::string_view text) {
    std::size_t index = 0;
    while (index < forms.size() && forms[index] != text) ++index;
    return index;
  };
  if (*next == '"') {
    const Value value = reader.read_value();
    const std::size_t index = index_of(value.as_string());
    if (index == forms.size()) reader.fail(unknown_variant_message(value.as_string(), forms));
    return index;
  }
  // Any start other than a quote or a brace fails with "expected value" at the next place.
  if (*next != '{') reader.fail_at_next(std::string(kExpectedValue));
  // {"variant": null}
  reader.begin_object();
  // An empty object {} fails here, since it names no variant.
  if (reader.peek() == '}') reader.fail_at_next(std::string(kExpectedValue));
  const auto key = reader.next_key();
  const std::size_t index = index_of(*key);
  if (index == forms.size()) {
    // An unknown variant name is reported at its key's position, through the same message as the
    // string form.
    throw ParseError(unknown_variant_message(*key, forms), key_position(reader));
  }
  // The member's value must be null. Anything else fails with "expected unit".
  if (!read_null(reader)) fail_invalid_type(reader, "unit");
  // The object must close right after the null. A second member fails with "expected value", and
  // the end of the text fails with the object message.
  const auto close = reader.peek();
  if (!close) reader.fail("EOF while parsing an object");
  if (*close != '}') reader.fail(std::string(kExpectedValue));
  reader.end_object();
  return index;
}

std::map<std::string, std::string> read_string_map(Reader& reader) {
  if (!reader.begin_object()) fail_invalid_type(reader, "a map");
  std::map<std::string, std::string> entries;
  while (auto key = reader.next_key()) {
    // Each value must be a string, or the whole map read fails with "expected a string".
    std::string value = read_string(reader);
    entries.insert_or_assign(std::move(*key), std::move(value));
  }
  return entries;
}

void begin_list(Reader& reader) {
  if (!reader.begin_array()) fail_invalid_type(reader, "a sequence");
}

}  // namespace veltrane::sync::record_read
