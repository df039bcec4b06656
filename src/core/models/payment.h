// Payment model: the fields the refund rule reads.
#pragma once

#include <optional>

#include "base/decimal.h"
#include "core/enums/payment.h"

namespace veltrane::core {

struct Payment {
  PaymentTransactionStatus status = PaymentTransactionStatus::kPending;
  base::Decimal amount;
  base::Decimal amount_refunded;
};

// The amount to refund: `requested`, or everything still refundable when absent. Only
// completed or partially refunded payments are refundable; throws ValidationError otherwise,
// for an amount of zero or less, or for more than amount − amount_refunded.
base::Decimal validate_refund_amount(const Payment& payment,
                                     const std::optional<base::Decimal>& requested);

}  // namespace veltrane::core
