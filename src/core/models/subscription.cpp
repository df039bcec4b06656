/*
 * Collects field problems for subscription and plan amounts. The caller hands in the list it has
 * so far, and the function appends one FieldViolation per failing field and returns the list.
 * Fields are checked in a fixed order: price, setup_fee, discount_percent, then discount_amount.
 */
#include "core/models/subscription.h"

#include <utility>

namespace veltrane::core {

std::vector<FieldViolation> validate_subscription_input(
    std::vector<FieldViolation> violations, const std::optional<base::Decimal>& price,
    const std::optional<base::Decimal>& setup_fee,
    const std::optional<base::Decimal>& discount_percent,
    const std::optional<base::Decimal>& discount_amount) {
  if (price && price->is_negative()) violations.push_back({"price", "cannot be negative"});
  if (setup_fee && setup_fee->is_negative()) {
    violations.push_back({"setup_fee", "cannot be negative"});
  }
  // Both bounds are inclusive: 0 and 1 pass, while -0.1 and 1.2 fail. Because the limit is 1,
  // twenty per cent must arrive as 0.20; the value 20 is rejected.
  if (discount_percent &&
      (discount_percent->is_negative() || *discount_percent > base::Decimal::from_i64(1))) {
    violations.push_back({"discount_percent", "must be a fraction between 0 and 1"});
  }
  if (discount_amount && discount_amount->is_negative()) {
    violations.push_back({"discount_amount", "cannot be negative"});
  }
  return violations;
}

}  // namespace veltrane::core
