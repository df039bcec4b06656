// Argument readings that several logistics classes share.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/enums/enum_text.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python::logistics {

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
