/*
 * Encodes the allowed status moves of agent-to-agent quotes and purchases as pure predicates over
 * a (from, to) pair, and builds the readable numbers those documents carry. Neither predicate
 * reads stored data, so callers check a move before writing it.
 */
#include "core/models/a2a.h"

namespace veltrane::core {

// Pending and Quoted may each still be rejected or expired. Only an accepted quote reaches
// Purchased. Rejected, Expired and Purchased permit no further move. A move to the same status
// returns false here, e.g. Quoted to Quoted.
bool a2a_quote_transition_allowed(A2AQuoteStatus from, A2AQuoteStatus to) {
  using S = A2AQuoteStatus;
  switch (from) {
    case S::kPending:
      return to == S::kQuoted || to == S::kRejected || to == S::kExpired;
    case S::kQuoted:
      return to == S::kAccepted || to == S::kRejected || to == S::kExpired;
    case S::kAccepted:
      return to == S::kPurchased;
    case S::kRejected:
    case S::kExpired:
    case S::kPurchased:
      return false;
  }
  // Reached only for a value outside the named enumerators, such as one cast from a stored
  // integer; such a value is refused.
  return false;
}

bool a2a_purchase_transition_allowed(A2APurchaseStatus from, A2APurchaseStatus to) {
  using S = A2APurchaseStatus;
  // Cancelled and Disputed are open to every status that is not yet final.
  const bool ends = to == S::kCancelled || to == S::kDisputed;
  switch (from) {
    case S::kInitiated:
      return to == S::kPaymentPending || ends;
    case S::kPaymentPending:
      // Payment may be skipped as a step: PaymentPending can go straight to Shipped, and Paid
      // straight to Completed.
      return to == S::kPaid || to == S::kShipped || ends;
    case S::kPaid:
      return to == S::kFulfilling || to == S::kShipped || to == S::kCompleted || ends;
    case S::kFulfilling:
      return to == S::kShipped || ends;
    case S::kShipped:
      return to == S::kDelivered || to == S::kCompleted || ends;
    case S::kDelivered:
      return to == S::kCompleted || ends;
    case S::kCompleted:
    case S::kCancelled:
    case S::kDisputed:
      return false;
  }
  return false;
}

std::string a2a_document_number(std::string_view prefix, const base::Clock& clock) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string number(prefix);
  number += '-';
  // Decimal, without padding, so the width of this part follows the clock value.
  number += std::to_string(clock.now().unix_millis());
  number += '-';
  const auto bytes = base::Uuid::new_v4().bytes();
  // Each byte becomes two characters, high nibble first: 0xA7 gives "A" then "7", so four bytes
  // always give eight characters.
  for (std::size_t i = 12; i < 16; ++i) {
    number += kDigits[bytes[i] >> 4];
    number += kDigits[bytes[i] & 0xf];
  }
  return number;
}

}  // namespace veltrane::core
