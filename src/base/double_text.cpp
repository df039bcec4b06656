#include "base/double_text.h"

#include <charconv>
#include <cmath>

namespace veltrane::base {

std::string format_double_plain(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The longest fixed form is that of the smallest subnormal: "0." and 324 digits, plus a sign.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace veltrane::base
