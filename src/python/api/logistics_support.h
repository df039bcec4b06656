// Argument readings that several logistics classes share.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/enums/enum_text.h"
#include "python/binding/errors.h"

namespace veltrane::python::logistics {

// The enumeration's snake_case text with ASCII letters in any case; other characters must
// match exactly.
template <core::DomainEnum E>
std::optional<E> enum_any_ascii_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto& info = core::enum_info<E>();
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    if (lower == info.variants[i].text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A warehouse or location number as text: an optional sign and ASCII digits only, nothing
// around them, within the signed 32-bit range.
inline std::int32_t parse_warehouse_number(const std::string& text) {
  const bool signed_text = !text.empty() && (text[0] == '+' || text[0] == '-');
  std::string digits = text.substr(signed_text ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    throw ArgumentError("Invalid warehouse ID");
  }
  if (signed_text && text[0] == '-') digits.insert(digits.begin(), '-');
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    throw ArgumentError("Invalid warehouse ID");
  }
  return value;
}

}  // namespace veltrane::python::logistics
