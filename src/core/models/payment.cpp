/*
 * Works out how much of a payment may be refunded. It accepts only completed or partially refunded
 * payments and takes the refundable rest as amount minus amount_refunded. It resolves an explicit
 * request through settling_amount against that rest, then rejects any result that is not positive
 * or that exceeds the rest.
 */
#include "core/models/payment.h"

#include <string>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/errors.h"
#include "core/money.h"

namespace veltrane::core {

base::Decimal validate_refund_amount(const Payment& payment,
                                     const std::optional<base::Decimal>& requested,
                                     bool from_float) {
  if (payment.status != PaymentTransactionStatus::kCompleted &&
      payment.status != PaymentTransactionStatus::kPartiallyRefunded) {
    throw CommerceError::validation_error(
        "Cannot refund a payment in status '" + std::string(enum_text(payment.status)) +
        "'; only completed or partially refunded payments are refundable");
  }
  // Example: an amount of 100.00 with 30.00 already refunded leaves 70.00; the subtraction runs
  // inside with_decimal_errors.
  const base::Decimal refundable =
      with_decimal_errors([&] { return payment.amount - payment.amount_refunded; });
  const base::Decimal amount =
      requested ? settling_amount(*requested, from_float, refundable) : refundable;
  // Written as a negated "greater than zero" so that zero and negatives both fail; a partially
  // refunded payment whose rest is already 0 fails here when no amount is requested.
  if (!(amount > base::Decimal())) {
    throw CommerceError::validation_error("Refund amount must be greater than zero");
  }
  // Only positive amounts reach this check: a request of 80.00 against the 70.00 rest above throws
  // here.
  if (amount > refundable) {
    throw CommerceError::validation_error("Refund amount " + amount.to_string() +
                                          " exceeds remaining refundable balance " +
                                          refundable.to_string());
  }
  return amount;
}

}  // namespace veltrane::core
