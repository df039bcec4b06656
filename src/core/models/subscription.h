// Subscription model rules.
#pragma once

#include <optional>
#include <vector>

#include "base/decimal.h"
#include "core/errors.h"

namespace veltrane::core {

// Appends the problems of the given amounts (absent ones are not examined) after those the
// caller already collected: price, setup_fee and discount_amount must not be negative,
// discount_percent must lie in 0..1. The caller reports the first with first_field_violation.
std::vector<FieldViolation> validate_subscription_input(
    std::vector<FieldViolation> violations, const std::optional<base::Decimal>& price,
    const std::optional<base::Decimal>& setup_fee,
    const std::optional<base::Decimal>& discount_percent,
    const std::optional<base::Decimal>& discount_amount);

}  // namespace veltrane::core
