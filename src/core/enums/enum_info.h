#pragma once

// The table that describes one domain enumeration: its variants with their texts, and how the
// enumeration is written and parsed. Each enumeration's header specialises EnumTraits with one
// such table; everything else (writers, parsers, the registry) is generic over it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace veltrane::core {

// How the domain core writes an enumeration's text.
enum class EnumWriter : std::uint8_t {
  kNone,        // none of its own: the owning store writes the same texts (enum_text serves)
  kFormatting,  // honours width, fill, alignment and precision like any text value
  kAppend,      // appends the bare text; formatting options are ignored
};

// How the domain core reads an enumeration's text back.
enum class EnumParser : std::uint8_t {
  kNone,                // no parser; stores compare the exact texts themselves
  kExact,               // texts and aliases, ASCII case-insensitive, nothing trimmed
  kExactCaseSensitive,  // texts and aliases, byte for byte
  kTrimming,            // White_Space trimmed, ASCII letters folded, then exact
  kLowerCasing,         // full Unicode lower-casing, nothing trimmed, then exact
  kUpperCasing,         // full Unicode upper-casing, nothing trimmed, then exact
};

// One variant, in declaration order.
struct EnumVariant {
  std::string_view name;        // declared CamelCase name, e.g. "PartiallyPaid"
  std::string_view text;        // text form, e.g. "partially_paid"
  std::string_view aliases;     // further texts the parser accepts, separated by single spaces
  std::string_view json;        // JSON form where it differs from the text form
  std::string_view json_alias;  // a further JSON text the JSON reader accepts
};

// Takes the next alias off a variant's alias list; empty when none is left.
constexpr std::string_view take_alias(std::string_view& rest) noexcept {
  const std::size_t space = rest.find(' ');
  const std::string_view alias = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  return alias;
}

struct EnumInfo {
  std::string_view type_path;  // "veltrane_core::models::<module>::<Name>"
  EnumWriter writer = EnumWriter::kNone;
  EnumParser parser = EnumParser::kNone;
  // Start of a normalising parser's failure message; the input as passed follows it.
  std::string_view failure_prefix{};
  std::span<const EnumVariant> variants;
};

// Specialised by every enumeration's header with `static constexpr EnumInfo kInfo`.
template <typename E>
struct EnumTraits;

template <typename E>
concept DomainEnum = std::is_enum_v<E> && requires {
  { EnumTraits<E>::kInfo } -> std::convertible_to<const EnumInfo&>;
};

template <DomainEnum E>
constexpr const EnumInfo& enum_info() noexcept {
  return EnumTraits<E>::kInfo;
}

// The type's own name: the last segment of its type path ("OrderStatus").
constexpr std::string_view enum_name(const EnumInfo& info) noexcept {
  const std::size_t sep = info.type_path.rfind("::");
  return sep == std::string_view::npos ? info.type_path : info.type_path.substr(sep + 2);
}

// The model module the type lives in ("order" for "veltrane_core::models::order::OrderStatus").
constexpr std::string_view enum_module(const EnumInfo& info) noexcept {
  const std::size_t last = info.type_path.rfind("::");
  if (last == std::string_view::npos || last == 0) return {};
  const std::size_t before = info.type_path.rfind("::", last - 1);
  if (before == std::string_view::npos) return {};
  return info.type_path.substr(before + 2, last - before - 2);
}

}  // namespace veltrane::core
