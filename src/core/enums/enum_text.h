#pragma once

// Writing and parsing the texts of domain enumerations. One generic implementation serves every
// enumeration through its table (enum_info.h).
//
// Parse failures are returned, not thrown: a parser gives an EnumParseResult holding either the
// variant or the failure message (exact-form parsers: "Matching variant not found"; normalising
// parsers: the table's prefix followed by the input exactly as passed). Callers word their own
// errors around that message (column readers, the Python layer).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/enums/enum_info.h"

namespace veltrane::core {

inline constexpr std::string_view kNoMatchingVariant = "Matching variant not found";

template <typename E>
struct EnumParseResult {
  std::optional<E> value;  // set on success
  std::string error;       // set on failure
  explicit operator bool() const noexcept { return value.has_value(); }
};

struct EnumIndexParseResult {
  std::optional<std::size_t> index;
  std::string error;
};

enum class TextAlign : std::uint8_t { kLeft, kRight, kCenter };

// A caller's formatting options for a text value. Width and precision count characters.
struct TextFormat {
  std::optional<std::size_t> width;      // minimum width, padded with `fill`
  char32_t fill = U' ';                  // an invalid code point is written as U+FFFD
  TextAlign align = TextAlign::kLeft;
  std::optional<std::size_t> precision;  // keep at most this many characters
};

// Appends `text` (UTF-8) cut to the precision and padded to the width.
void append_formatted_text(std::string& out, std::string_view text, const TextFormat& format);

// Type-erased forms, by variant position; the templates below wrap them.
std::string_view enum_text_at(const EnumInfo& info, std::size_t index);
EnumIndexParseResult parse_enum_index(const EnumInfo& info, std::string_view text);
std::optional<std::size_t> parse_enum_json_index(const EnumInfo& info, std::string_view text);
std::optional<std::size_t> match_enum_text_index(const EnumInfo& info, std::string_view text);
void write_enum_index(std::string& out, const EnumInfo& info, std::size_t index,
                      const TextFormat& format);

// A value outside its enumeration's declared variants can only come from a bad cast.
[[noreturn]] void throw_enum_out_of_range(const EnumInfo& info);

template <DomainEnum E>
constexpr std::size_t enum_count() noexcept {
  return enum_info<E>().variants.size();
}

template <DomainEnum E>
constexpr const EnumVariant& enum_variant(E value) {
  const auto raw = static_cast<std::underlying_type_t<E>>(value);
  const auto& variants = enum_info<E>().variants;
  if (raw < 0 || static_cast<std::size_t>(raw) >= variants.size()) {
    throw_enum_out_of_range(enum_info<E>());
  }
  return variants[static_cast<std::size_t>(raw)];
}

// The text form that stores, events and Python exchange.
template <DomainEnum E>
constexpr std::string_view enum_text(E value) {
  return enum_variant(value).text;
}

// The declared CamelCase name ("PartiallyPaid").
template <DomainEnum E>
constexpr std::string_view enum_variant_name(E value) {
  return enum_variant(value).name;
}

// The declared name lower-cased as a whole ("partiallypaid").
template <DomainEnum E>
std::string enum_variant_name_lower(E value) {
  std::string name(enum_variant(value).name);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The form used inside JSON documents: the text form unless the table gives its own.
template <DomainEnum E>
constexpr std::string_view enum_json_text(E value) {
  const EnumVariant& v = enum_variant(value);
  return v.json.empty() ? v.text : v.json;
}

template <DomainEnum E>
constexpr std::string_view enum_type_path() noexcept {
  return enum_info<E>().type_path;
}

template <DomainEnum E>
constexpr std::string_view enum_name() noexcept {
  return enum_name(enum_info<E>());
}

// Writes the text honouring `format`, except for append-style writers, which ignore it.
template <DomainEnum E>
void write_enum(std::string& out, E value, const TextFormat& format = {}) {
  enum_variant(value);  // range check
  write_enum_index(out, enum_info<E>(), static_cast<std::size_t>(value), format);
}

template <DomainEnum E>
std::string format_enum(E value, const TextFormat& format = {}) {
  std::string out;
  write_enum(out, value, format);
  return out;
}

// The enumeration's own parser (kind and aliases from its table).
template <DomainEnum E>
EnumParseResult<E> parse_enum(std::string_view text) {
  static_assert(enum_info<E>().parser != EnumParser::kNone, "this enumeration has no parser");
  EnumIndexParseResult r = parse_enum_index(enum_info<E>(), text);
  if (r.index) return {static_cast<E>(*r.index), {}};
  return {std::nullopt, std::move(r.error)};
}

// JSON form, byte for byte (plus the table's JSON alias, if any).
template <DomainEnum E>
std::optional<E> parse_enum_json(std::string_view text) {
  if (auto i = parse_enum_json_index(enum_info<E>(), text)) return static_cast<E>(*i);
  return std::nullopt;
}

// Text forms only, byte for byte: for stored texts read without the enumeration's parser.
template <DomainEnum E>
std::optional<E> match_enum_text(std::string_view text) {
  if (auto i = match_enum_text_index(enum_info<E>(), text)) return static_cast<E>(*i);
  return std::nullopt;
}

}  // namespace veltrane::core
