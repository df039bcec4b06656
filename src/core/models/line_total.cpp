#include "core/models/line_total.h"

#include "core/decimal_guard.h"

namespace veltrane::core {

base::Decimal line_total(std::int32_t quantity, const base::Decimal& unit_price,
                         const std::optional<base::Decimal>& discount,
                         const std::optional<base::Decimal>& tax) {
  return with_decimal_errors([&] {
    base::Decimal total = unit_price * base::Decimal::from_i64(quantity);
    if (discount) total -= *discount;
    if (tax) total += *tax;
    // Stored totals keep cents; ties go to the even cent.
    return total.round_dp(2, base::Rounding::HalfEven);
  });
}

}  // namespace veltrane::core
