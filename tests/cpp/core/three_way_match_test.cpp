/*
 * Checks three_way_match, which holds each bill line against the purchase-order line it names and
 * against the receipts booked to that line. It also checks within_tolerance, which decides whether
 * a value is close enough to its reference. Small builders turn decimal text into order, receipt
 * and bill lines, and Link picks the id a line carries, so one table can describe how lines are
 * linked. The table test runs one order line and one bill line through the match and compares
 * every field of the single result line. Other tests cover several bill lines, an empty bill and
 * decimal overflow.
 */
#include "core/models/three_way_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace veltrane::core {
namespace {

using testing::dec;

// Which purchase-order line a receipt line or bill line names.
enum class Link { kOrderLine, kNone, kUnknown };

// Both ids are fixed for the whole test run. No order line ever carries kUnknownId, so a line
// holding it names nothing the match can find.
const base::Uuid kOrderLineId = base::Uuid::new_v4();
const base::Uuid kUnknownId = base::Uuid::new_v4();

// Maps a Link to the id stored on a line. kNone gives an empty optional, meaning the line names no
// order line.
std::optional<base::Uuid> link_id(Link link) {
  switch (link) {
    case Link::kOrderLine:
      return kOrderLineId;
    case Link::kUnknown:
      return kUnknownId;
    case Link::kNone:
      break;
  }
  return std::nullopt;
}

PurchaseOrderItem order_line(const base::Uuid& id, const char* quantity, const char* cost) {
  PurchaseOrderItem line;
  line.id = id;
  line.quantity_ordered = dec(quantity);
  line.unit_cost = dec(cost);
  return line;
}

// Each receipt line gets a fresh id, so lines with the same quantity stay distinct.
ReceiptItem receipt_line(std::optional<base::Uuid> po_line_id, const char* received) {
  ReceiptItem line;
  line.id = base::Uuid::new_v4();
  line.po_line_id = po_line_id;
  line.received_quantity = dec(received);
  return line;
}

// The description defaults to "line". The table test passes the case name instead, so it can check
// that the description is copied onto the result line.
BillItem bill_line(std::optional<base::Uuid> po_line_id, const char* quantity, const char* price,
                   std::string description = "line") {
  BillItem line;
  line.id = base::Uuid::new_v4();
  line.description = std::move(description);
  line.po_line_id = po_line_id;
  line.quantity = dec(quantity);
  line.unit_price = dec(price);
  return line;
}

// Renders an optional decimal as text, so that an absent value compares as "none" in EXPECT_EQ.
std::string text(const std::optional<base::Decimal>& value) {
  return value ? value->to_string() : "none";
}

// A value passes when its distance from the reference, taken as a magnitude, is at most tolerance
// percent of the reference's magnitude. For example, 105.01 against 100 at 5 percent is a distance
// of 5.01, above the bound of 5, so it fails.
TEST(WithinTolerance, BoundsAndZeroReference) {
  struct Case {
    const char* reference;
    const char* actual;
    const char* tolerance;
    bool within;
  };
  const Case cases[] = {
      {"100", "105", "5", true},  // 5 x 100 = 100 x 5: the bound itself passes
      {"100", "105.01", "5", false},
      {"100", "95", "5", true},
      {"100", "94.99", "5", false},
      {"-100", "-105", "5", true},  // magnitudes, not signed values
      {"7", "7.000", "0", true},
      {"7", "7.0000001", "0", false},
      {"0", "0.00", "50", true},
      {"0", "0.0001", "1000000", false},  // a zero reference admits only zero
  };
  // The streamed text names the failing case, since this loop has no SCOPED_TRACE.
  for (const Case& c : cases) {
    EXPECT_EQ(within_tolerance(dec(c.reference), dec(c.actual), dec(c.tolerance)), c.within)
        << c.reference << " vs " << c.actual << " at " << c.tolerance << "%";
  }
}

// One order line and one bill line; the receipt lines vary.
struct LineCase {
  const char* name;
  const char* ordered;
  const char* cost;
  // Each receipt is a link plus a received quantity. Several entries may name the same id, and
  // their quantities are summed.
  std::vector<std::pair<Link, const char*>> receipts;
  Link bill_link;
  const char* billed;
  const char* price;
  // The tolerance as given to the match. applied_tolerance below is the value the result reports
  // after a negative tolerance is clamped to zero.
  const char* tolerance;
  std::vector<std::string> issues;
  ThreeWayMatchStatus status;
  const char* applied_tolerance;
  const char* received;
  // Expected billed quantity minus received quantity for the line; for example, 95 billed against
  // 98 received gives -3. An unlinked bill line counts nothing as received, so 99 billed gives 99.
  const char* quantity_variance;
  // Expected billed unit price minus ordered unit cost; for example, 2.1 against 2.00 gives 0.10,
  // at the larger scale. It is zero when the bill line has no order line to compare with.
  const char* price_variance;
};

TEST(ThreeWayMatch, OneLineCases) {
  using S = ThreeWayMatchStatus;
  const std::string not_linked = "bill line is not linked to a purchase order line";
  const std::string nothing_received = "no quantity received against this purchase order line";
  // The cases pin the status rule. The status is pending when the receipts add up to zero across
  // all lines (none given, or all zero), even if the bill agrees. Otherwise it is variance when
  // any line has an issue, and matched if none does. A receipt of 3 on no order line is enough to
  // avoid pending, which is why "nothing received for the line" ends in variance.
  const LineCase cases[] = {
      {"upper bound of the tolerance", "100", "2.50", {{Link::kOrderLine, "100"}},
       Link::kOrderLine, "105", "2.50", "5", {}, S::kMatched, "5", "100", "5", "0.00"},
      {"just beyond the tolerance", "100", "2.50", {{Link::kOrderLine, "100"}},
       Link::kOrderLine, "105.01", "2.50", "5",
       {"billed quantity 105.01 differs from ordered quantity 100 beyond tolerance",
        "billed quantity 105.01 differs from received quantity 100 beyond tolerance"},
       S::kVariance, "5", "100", "5.01", "0.00"},
      {"below the reference within the tolerance", "100", "2.00", {{Link::kOrderLine, "98"}},
       Link::kOrderLine, "95", "2.1", "5", {}, S::kMatched, "5", "98", "-3", "0.10"},
      {"no tolerance demands equality", "100", "2", {{Link::kOrderLine, "100"}},
       Link::kOrderLine, "100", "2.0001", "0",
       {"billed unit price 2.0001 differs from ordered unit cost 2 beyond tolerance"},
       S::kVariance, "0", "100", "0", "0.0001"},
      {"a negative tolerance is applied as zero", "100", "2", {{Link::kOrderLine, "100"}},
       Link::kOrderLine, "101", "2", "-3",
       {"billed quantity 101 differs from ordered quantity 100 beyond tolerance",
        "billed quantity 101 differs from received quantity 100 beyond tolerance"},
       S::kVariance, "0", "100", "1", "0"},
      {"an ordered quantity of zero admits only zero", "0", "2", {{Link::kOrderLine, "5"}},
       Link::kOrderLine, "0.0001", "2", "1000",
       {"billed quantity 0.0001 differs from ordered quantity 0 beyond tolerance"},
       S::kVariance, "1000", "5", "-4.9999", "0"},
      {"a unit cost of zero admits only a zero price", "10", "0", {{Link::kOrderLine, "10"}},
       Link::kOrderLine, "10", "0.01", "100",
       {"billed unit price 0.01 differs from ordered unit cost 0 beyond tolerance"},
       S::kVariance, "100", "10", "0", "0.01"},
      {"nothing received for the line", "10", "1", {{Link::kNone, "3"}}, Link::kOrderLine, "10",
       "1", "0", {nothing_received}, S::kVariance, "0", "0", "10", "0"},
      {"nothing received and nothing billed", "0", "1", {{Link::kNone, "3"}}, Link::kOrderLine,
       "0", "1", "0", {}, S::kMatched, "0", "0", "0", "0"},
      {"bill line without a purchase-order line", "10", "1", {{Link::kOrderLine, "10"}},
       Link::kNone, "99", "7", "0", {not_linked}, S::kVariance, "0", "0", "99", "0"},
      {"bill line naming a line of no order keeps its receipts", "10", "1",
       {{Link::kUnknown, "7"}, {Link::kOrderLine, "10"}}, Link::kUnknown, "99", "7", "0",
       {not_linked}, S::kVariance, "0", "7", "92", "0"},
      {"over-billed and over-priced: issues in check order", "10", "2",
       {{Link::kOrderLine, "8"}}, Link::kOrderLine, "12", "2.5", "0",
       {"billed quantity 12 differs from ordered quantity 10 beyond tolerance",
        "billed unit price 2.5 differs from ordered unit cost 2 beyond tolerance",
        "billed quantity 12 differs from received quantity 8 beyond tolerance"},
       S::kVariance, "0", "8", "4", "0.5"},
      {"no receipts is pending even when the lines match", "10", "1", {}, Link::kOrderLine, "10",
       "1", "0", {nothing_received}, S::kPending, "0", "0", "10", "0"},
      {"receipts that add up to zero are pending", "10", "1",
       {{Link::kOrderLine, "0"}, {Link::kNone, "0.00"}}, Link::kOrderLine, "10", "1", "0",
       {nothing_received}, S::kPending, "0", "0", "10", "0"},
      {"receipts add up for the line", "10", "1.00",
       {{Link::kOrderLine, "4"}, {Link::kOrderLine, "6"}}, Link::kOrderLine, "10.00", "1.00",
       "0", {}, S::kMatched, "0", "10", "0.00", "0.00"},
  };
  // SCOPED_TRACE labels every failure raised in this iteration with the case name.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PurchaseOrderItem> order = {order_line(kOrderLineId, c.ordered, c.cost)};
    std::vector<ReceiptItem> receipts;
    for (const auto& [link, quantity] : c.receipts) {
      receipts.push_back(receipt_line(link_id(link), quantity));
    }
    const std::vector<BillItem> bill = {bill_line(link_id(c.bill_link), c.billed, c.price, c.name)};

    const ThreeWayMatchResult result = three_way_match(order, receipts, bill, dec(c.tolerance));

    EXPECT_EQ(result.match_status, c.status);
    EXPECT_EQ(result.tolerance_percent.to_string(), c.applied_tolerance);
    // With one bill line, the count is 1 exactly when that line has issues.
    EXPECT_EQ(result.variance_line_count, c.issues.empty() ? 0u : 1u);
    ASSERT_EQ(result.lines.size(), 1u);
    const ThreeWayMatchLine& line = result.lines[0];
    // Issues are compared as a whole vector, so their order is checked too. As the over-billed
    // case shows, the order is ordered quantity, then unit price, then received quantity.
    EXPECT_EQ(line.issues, c.issues);
    EXPECT_EQ(line.matched, c.issues.empty());
    EXPECT_EQ(line.bill_item_id, bill[0].id);
    EXPECT_EQ(line.po_line_id, bill[0].po_line_id);
    EXPECT_EQ(line.description, c.name);
    EXPECT_EQ(line.billed_quantity.to_string(), c.billed);
    EXPECT_EQ(line.billed_unit_cost.to_string(), c.price);
    // Receipts are summed over the lines that carry the bill line's po_line_id, even when that id
    // matches no order line, so the kUnknown case reports 7.
    EXPECT_EQ(line.received_quantity.to_string(), c.received);
    EXPECT_EQ(line.quantity_variance.to_string(), c.quantity_variance);
    EXPECT_EQ(line.price_variance.to_string(), c.price_variance);
    // Ordered quantity and unit cost are filled only when the bill line names a line of this
    // order. Both kNone and kUnknown leave them empty.
    const bool linked = c.bill_link == Link::kOrderLine;
    EXPECT_EQ(text(line.ordered_quantity), linked ? c.ordered : "none");
    EXPECT_EQ(text(line.ordered_unit_cost), linked ? c.cost : "none");
  }
}

// Bill lines that share an order line are not split against its quantities; each one is held
// against the whole line. With a tolerance of 0, a1 billing 6 differs from both the ordered 10 and
// the received 10. So a1 alone carries two issues, and the order is in variance.
TEST(ThreeWayMatch, LinesKeepBillOrderAndEachSeesTheWholeOrderLine) {
  const base::Uuid second_id = base::Uuid::new_v4();
  const std::vector<PurchaseOrderItem> order = {order_line(kOrderLineId, "10", "1"),
                                                order_line(second_id, "5", "3")};
  const std::vector<ReceiptItem> receipts = {receipt_line(kOrderLineId, "10"),
                                             receipt_line(second_id, "5")};
  // Two bill lines on the first order line are each held against all 10 ordered and received.
  const std::vector<BillItem> bill = {bill_line(second_id, "5", "3", "b"),
                                      bill_line(kOrderLineId, "6", "1", "a1"),
                                      bill_line(kOrderLineId, "10", "1", "a2")};
  const ThreeWayMatchResult result = three_way_match(order, receipts, bill, dec("0"));
  ASSERT_EQ(result.lines.size(), 3u);
  EXPECT_EQ(result.lines[0].description, "b");
  EXPECT_EQ(result.lines[1].description, "a1");
  EXPECT_EQ(result.lines[2].description, "a2");
  EXPECT_TRUE(result.lines[0].matched);
  EXPECT_EQ(result.lines[1].issues.size(), 2u);
  EXPECT_TRUE(result.lines[2].matched);
  EXPECT_EQ(result.variance_line_count, 1u);
  EXPECT_EQ(result.match_status, ThreeWayMatchStatus::kVariance);
}

// With no bill lines the result has no lines, and the status follows the receipts alone. Any
// nonzero receipt, linked or not, gives matched, and no receipts give pending.
TEST(ThreeWayMatch, BillWithoutLines) {
  const std::vector<PurchaseOrderItem> order = {order_line(kOrderLineId, "10", "1")};
  const std::vector<ReceiptItem> received = {receipt_line(std::nullopt, "1")};
  EXPECT_EQ(three_way_match(order, received, {}, dec("0")).match_status,
            ThreeWayMatchStatus::kMatched);
  EXPECT_EQ(three_way_match(order, {}, {}, dec("0")).match_status,
            ThreeWayMatchStatus::kPending);
  EXPECT_TRUE(three_way_match(order, received, {}, dec("0")).lines.empty());
}

TEST(ThreeWayMatch, ResultsBeyondTheDecimalRangeAreErrors) {
  const std::vector<PurchaseOrderItem> order = {order_line(kOrderLineId, "1", "1")};
  const std::vector<ReceiptItem> received = {receipt_line(kOrderLineId, "1")};
  const std::vector<BillItem> huge = {bill_line(kOrderLineId, "1000000000000000000000000000", "1")};
  // Arithmetic that leaves the decimal range throws base::DecimalError out of three_way_match
  // rather than returning a result.
  EXPECT_THROW(three_way_match(order, received, huge, dec("0")), base::DecimalError);

  const char* max = "79228162514264337593543950335";
  // Two receipts at max on the same order line overflow when summed, even though the bill line
  // itself is small.
  const std::vector<ReceiptItem> piled = {receipt_line(kOrderLineId, max),
                                          receipt_line(kOrderLineId, max)};
  const std::vector<BillItem> small = {bill_line(kOrderLineId, "1", "1")};
  EXPECT_THROW(three_way_match(order, piled, small, dec("0")), base::DecimalError);
}

}  // namespace
}  // namespace veltrane::core
