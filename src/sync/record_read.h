// Shared reading rules of the sync records: object or array form, presence classes, and the
// value kinds with their exact failure messages. Every failure throws base::json::ParseError
// with the message and the position where reading stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::sync::record_read {

using base::json::Reader;

enum class Presence {
  kRequired,           // missing: "missing field"; short array: "invalid length"
  kOptional,           // missing: absent; short array: "invalid length"; null: absent
  kDefaulted,          // missing or cut off: keeps the record's default; null: type error
  kOmittedWhenAbsent,  // missing or cut off: absent or empty
};

struct MemberRule {
  std::string_view key;
  Presence presence;
};

// Reads the record at the reader's place: an object whose members come in any order, or an
// array of values in member order. `read_member(i)` reads the value of member i (the reader
// stands at it) into the record being built; members not given keep what the record already
// holds, so callers set defaults before. Unknown object members are read and dropped.
// `name` is the record's name as error texts show it ("SyncEvent").
void read_record(Reader& reader, std::string_view name, std::span<const MemberRule> members,
                 const std::function<void(std::size_t)>& read_member);

// Fails the read for a value that is not of the kind `expected` names: a container ahead is
// described without being read, a scalar is read first so the position follows it.
[[noreturn]] void fail_invalid_type(Reader& reader, std::string_view expected);

// Consumes a null when one comes next.
bool read_null(Reader& reader);

std::string read_string(Reader& reader);
// `expected` is the word type errors use: "u64", or "usize" for counts.
std::uint64_t read_u64(Reader& reader, std::string_view expected = "u64");
std::uint32_t read_u32(Reader& reader);
std::int32_t read_i32(Reader& reader);
bool read_bool(Reader& reader);
base::Uuid read_uuid(Reader& reader);
base::Timestamp read_timestamp(Reader& reader);
// Any value; objects come back holding each key once (the last wins) in ascending key order.
base::json::Value read_json_value(Reader& reader);
// A string equal to one of `forms`, or a one-member object {form: null}; returns its index.
std::size_t read_enum(Reader& reader, std::span<const std::string_view> forms);
// An object of string values; a repeated key keeps its last value.
std::map<std::string, std::string> read_string_map(Reader& reader);

// Null reads as absent; anything else is read by `read`.
template <class F>
auto read_optional(Reader& reader, F read) -> std::optional<std::invoke_result_t<F, Reader&>> {
  if (read_null(reader)) return std::nullopt;
  return read(reader);
}

// Opens a list or fails with "expected a sequence".
void begin_list(Reader& reader);

template <class F>
auto read_list(Reader& reader, F read_element) -> std::vector<std::invoke_result_t<F, Reader&>> {
  begin_list(reader);
  std::vector<std::invoke_result_t<F, Reader&>> items;
  while (reader.next_element()) items.push_back(read_element(reader));
  return items;
}

// Reads a whole text holding exactly one record (whitespace may surround it).
template <class F>
auto read_document(std::string_view text, F read) -> std::invoke_result_t<F, Reader&> {
  Reader reader(text);
  auto result = read(reader);
  reader.finish();
  return result;
}

// "unknown variant `x`, expected `a` or `b`" (three or more: "expected one of `a`, `b`, `c`").
std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> forms);

// The position of the ":" that the reader consumed last with a key: where a fault of that key
// (a repeat, an unknown variant name) is reported.
base::json::Position key_position(const Reader& reader);

}  // namespace veltrane::sync::record_read
