/*
 * Derives a purchase-order line's total from its create request and says whether an order may move
 * between two statuses. The allowed moves are a fixed table: each source status gives a mask with
 * one bit per permitted target, and a check is one AND against the target's bit.
 */
#include "core/models/purchase_order.h"

namespace veltrane::core {

base::Decimal purchase_order_line_total(const CreatePurchaseOrderItem& item) {
  // Example: 10 × 2.50 = 25.00, less a discount of 1.00, plus tax of 0.80, gives 24.80; an absent
  // discount or tax leaves the total as it is.
  base::Decimal total = item.quantity * item.unit_cost;
  if (item.discount_amount) total = total - *item.discount_amount;
  if (item.tax_amount) total = total + *item.tax_amount;
  return total;
}

namespace {

// The shift is defined only while every status value is below 32.
constexpr unsigned bit(PurchaseOrderStatus s) { return 1u << static_cast<unsigned>(s); }

// The statuses each status may move to, one bit per status in declaration order.
constexpr unsigned allowed_targets(PurchaseOrderStatus from) {
  using S = PurchaseOrderStatus;
  switch (from) {
    case S::kDraft:
      return bit(S::kPendingApproval) | bit(S::kCancelled);
    case S::kPendingApproval:
      return bit(S::kApproved) | bit(S::kCancelled) | bit(S::kOnHold);
    case S::kApproved:
      return bit(S::kSent) | bit(S::kCancelled) | bit(S::kOnHold);
    case S::kSent:
      return bit(S::kAcknowledged) | bit(S::kPartiallyReceived) | bit(S::kReceived) |
             bit(S::kCancelled) | bit(S::kOnHold);
    case S::kAcknowledged:
      return bit(S::kPartiallyReceived) | bit(S::kReceived) | bit(S::kCancelled) |
             bit(S::kOnHold);
    case S::kPartiallyReceived:
      return bit(S::kReceived) | bit(S::kCancelled);
    case S::kReceived:
      return bit(S::kCompleted);
    case S::kCompleted:
    // Completed and Cancelled are terminal: their masks have no bits set.
    case S::kCancelled:
      return 0;
    case S::kOnHold:
      return bit(S::kPendingApproval) | bit(S::kApproved) | bit(S::kSent) |
             bit(S::kAcknowledged) | bit(S::kCancelled);
  }
  return 0;
}

}  // namespace

bool purchase_order_transition_allowed(PurchaseOrderStatus from, PurchaseOrderStatus to) {
  // Equality is tested first, so a terminal status still matches itself: Completed to Completed is
  // true though its mask is zero.
  return from == to || (allowed_targets(from) & bit(to)) != 0;
}

}  // namespace veltrane::core
