/*
 * Inverts an exchange rate by dividing one by it, after guarding zero.
 */
#include "core/models/currency.h"

namespace veltrane::core {

base::Decimal inverse_rate(const base::Decimal& rate) {
  if (rate.is_zero()) return base::Decimal();
  return base::Decimal::from_i64(1) / rate;
}

}  // namespace veltrane::core
