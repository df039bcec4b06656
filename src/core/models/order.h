// Order model: the fields the shared rules read so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"

namespace veltrane::core {

// The postal address of an order (shipping or billing).
struct Address {
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> state;
  std::string postal_code;
  std::string country;

  friend bool operator==(const Address&, const Address&) = default;
};

// unit_price × quantity − discount + tax (absent counts as 0), rounded to 2 places with ties
// to even; a value with 2 or fewer places is unchanged. Overflow throws ValidationError
// "Decimal overflow".
base::Decimal order_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                    const std::optional<base::Decimal>& discount,
                                    const std::optional<base::Decimal>& tax);

}  // namespace veltrane::core
