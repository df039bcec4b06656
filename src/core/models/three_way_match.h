// The three-way match of a supplier bill: each bill line against the purchase-order line it
// names and against what was received for that line, within a tolerance in percent. A pure
// rule over lines the caller has read; it touches no store, clock or randomness.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/uuid.h"
#include "core/models/accounts_payable.h"
#include "core/models/purchase_order.h"
#include "core/models/receiving.h"

namespace veltrane::core {

// kNotRequired is the caller's answer for a bill without a purchase order; the rule itself
// gives one of the other three.
enum class ThreeWayMatchStatus { kNotRequired, kPending, kMatched, kVariance };

// "not_required", "pending", "matched", "variance".
std::string_view three_way_match_status_text(ThreeWayMatchStatus status);

struct ThreeWayMatchLine {
  std::optional<base::Uuid> po_line_id;
  base::Uuid bill_item_id;
  std::string description;
  // Present only when the bill line names a line of the purchase order.
  std::optional<base::Decimal> ordered_quantity;
  std::optional<base::Decimal> ordered_unit_cost;
  base::Decimal received_quantity;
  base::Decimal billed_quantity;
  base::Decimal billed_unit_cost;
  base::Decimal quantity_variance;  // billed - received
  base::Decimal price_variance;     // billed unit price - ordered unit cost, else 0
  bool matched = false;
  std::vector<std::string> issues;
};

struct ThreeWayMatchResult {
  ThreeWayMatchStatus match_status = ThreeWayMatchStatus::kNotRequired;
  std::uint32_t variance_line_count = 0;
  base::Decimal tolerance_percent;  // as applied: never below zero
  std::vector<ThreeWayMatchLine> lines;
};

// Whether `actual` lies within `tolerance_percent` of `reference`, bounds included. A zero
// reference admits only zero, whatever the tolerance. Throws base::DecimalError when a
// difference or product leaves the decimal range.
bool within_tolerance(const base::Decimal& reference, const base::Decimal& actual,
                      const base::Decimal& tolerance_percent);

// Matches the bill lines, in their order, against the purchase order's lines and the lines of
// its receipts (cancelled receipts already left out). A negative tolerance is applied as zero.
// Throws base::DecimalError when a sum, difference or product leaves the decimal range.
ThreeWayMatchResult three_way_match(std::span<const PurchaseOrderItem> order_lines,
                                    std::span<const ReceiptItem> receipt_lines,
                                    std::span<const BillItem> bill_lines,
                                    const base::Decimal& tolerance_percent);

}  // namespace veltrane::core
