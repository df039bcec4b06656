/*
 * Checks each supplier bill line against its purchase-order line and what was received for it,
 * giving issue texts per line and one status per bill. three_way_match clamps the tolerance and
 * sums receipt quantities per order line in one pass. It then walks the bill lines in order, finds
 * each order line by linear search, and tests billed quantity, unit price and received quantity
 * with within_tolerance. The status rests first on whether anything was received at all, then on
 * whether any line has an issue.
 */
#include "core/models/three_way_match.h"

#include <unordered_map>
#include <utility>

namespace veltrane::core {
namespace {

using base::Decimal;

constexpr std::string_view kNotLinked = "bill line is not linked to a purchase order line";
constexpr std::string_view kNothingReceived =
    "no quantity received against this purchase order line";

// Gives, for example, "billed quantity 12 differs from ordered quantity 10 beyond tolerance", with
// the numbers as Decimal::to_string renders them.
std::string beyond_tolerance(std::string_view billed_what, const Decimal& billed,
                             std::string_view reference_what, const Decimal& reference) {
  std::string text(billed_what);
  text += ' ';
  text += billed.to_string();
  text += " differs from ";
  text += reference_what;
  text += ' ';
  text += reference.to_string();
  text += " beyond tolerance";
  return text;
}

// Linear scan; the first line with the id wins, and the pointer points into the caller's span.
const PurchaseOrderItem* find_order_line(std::span<const PurchaseOrderItem> order_lines,
                                         const base::Uuid& id) {
  for (const PurchaseOrderItem& line : order_lines) {
    if (line.id == id) return &line;
  }
  return nullptr;
}

}  // namespace

std::string_view three_way_match_status_text(ThreeWayMatchStatus status) {
  switch (status) {
    case ThreeWayMatchStatus::kNotRequired:
      return "not_required";
    case ThreeWayMatchStatus::kPending:
      return "pending";
    case ThreeWayMatchStatus::kMatched:
      return "matched";
    case ThreeWayMatchStatus::kVariance:
      return "variance";
  }
  // Reached only for a value outside the four enumerators.
  return "variance";
}

bool within_tolerance(const Decimal& reference, const Decimal& actual,
                      const Decimal& tolerance_percent) {
  const Decimal difference = actual - reference;
  if (reference.is_zero()) return difference.is_zero();
  // Cross-multiplied so there is no division: reference 10, actual 11 and tolerance 10 give 1×100
  // = 100 <= 10×10 = 100, which is within; actual 11.5 gives 150 > 100, which is outside.
  return difference.abs() * Decimal::from_i64(100) <= reference.abs() * tolerance_percent;
}

ThreeWayMatchResult three_way_match(std::span<const PurchaseOrderItem> order_lines,
                                    std::span<const ReceiptItem> receipt_lines,
                                    std::span<const BillItem> bill_lines,
                                    const Decimal& tolerance_percent) {
  ThreeWayMatchResult result;
  result.tolerance_percent = tolerance_percent.sign_bit() ? Decimal() : tolerance_percent;
  const Decimal& tolerance = result.tolerance_percent;

  // Received per purchase-order line, summed once; a sum that leaves the range is only an
  // error for a line some bill line asks about.
  Decimal total_received;
  // nullopt marks an id whose sum failed checked_add; it stays nullopt, later receipt lines for
  // that id are skipped, and received_for throws only when a bill line asks for it.
  std::unordered_map<base::Uuid, std::optional<Decimal>> received_by_line;
  for (const ReceiptItem& line : receipt_lines) {
    // Includes unlinked receipt lines; this total decides only the pending status.
    total_received += line.received_quantity;
    if (!line.po_line_id) continue;
    auto [it, inserted] = received_by_line.try_emplace(*line.po_line_id, Decimal());
    if (it->second) it->second = it->second->checked_add(line.received_quantity);
  }
  auto received_for = [&](const base::Uuid& id) {
    auto it = received_by_line.find(id);
    if (it == received_by_line.end()) return Decimal();
    if (!it->second) throw base::DecimalError("Decimal overflow");
    return *it->second;
  };

  result.lines.reserve(bill_lines.size());
  for (const BillItem& bill_line : bill_lines) {
    ThreeWayMatchLine line;
    line.po_line_id = bill_line.po_line_id;
    line.bill_item_id = bill_line.id;
    line.description = bill_line.description;
    line.billed_quantity = bill_line.quantity;
    line.billed_unit_cost = bill_line.unit_price;
    const PurchaseOrderItem* order_line = nullptr;
    // An id that matches no order line still gets its received quantity, but is reported as not
    // linked, just like a line with no id.
    if (bill_line.po_line_id) {
      line.received_quantity = received_for(*bill_line.po_line_id);
      order_line = find_order_line(order_lines, *bill_line.po_line_id);
    }
    if (order_line == nullptr) {
      line.issues.emplace_back(kNotLinked);
    } else {
      line.ordered_quantity = order_line->quantity_ordered;
      line.ordered_unit_cost = order_line->unit_cost;
      line.price_variance = bill_line.unit_price - order_line->unit_cost;
      if (!within_tolerance(order_line->quantity_ordered, bill_line.quantity, tolerance)) {
        line.issues.push_back(beyond_tolerance("billed quantity", bill_line.quantity,
                                               "ordered quantity", order_line->quantity_ordered));
      }
      if (!within_tolerance(order_line->unit_cost, bill_line.unit_price, tolerance)) {
        line.issues.push_back(beyond_tolerance("billed unit price", bill_line.unit_price,
                                               "ordered unit cost", order_line->unit_cost));
      }
      // Billed 10 against nothing received gives the fixed text rather than numbers; billed 0
      // against 0 received passes.
      if (!within_tolerance(line.received_quantity, bill_line.quantity, tolerance)) {
        if (line.received_quantity.is_zero()) {
          line.issues.emplace_back(kNothingReceived);
        } else {
          line.issues.push_back(beyond_tolerance("billed quantity", bill_line.quantity,
                                                 "received quantity", line.received_quantity));
        }
      }
    }
    line.quantity_variance = bill_line.quantity - line.received_quantity;
    line.matched = line.issues.empty();
    if (!line.matched) ++result.variance_line_count;
    result.lines.push_back(std::move(line));
  }

  // Nothing received at all makes the bill pending, even when lines carry issues.
  if (total_received.is_zero()) {
    result.match_status = ThreeWayMatchStatus::kPending;
  } else if (result.variance_line_count > 0) {
    result.match_status = ThreeWayMatchStatus::kVariance;
  } else {
    result.match_status = ThreeWayMatchStatus::kMatched;
  }
  return result;
}

}  // namespace veltrane::core
