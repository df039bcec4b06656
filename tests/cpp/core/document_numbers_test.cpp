/*
 * Tests generated document numbers against a fixed clock. Each number is a prefix, a time stamp
 * cut to some precision, and a random hexadecimal suffix, so the head is predictable and only the
 * suffix varies between calls. The cases fix each generator's head, suffix length and letter case,
 * plus the total lengths and how milliseconds are written.
 */
#include "core/document_numbers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/clock.h"

namespace veltrane::core {
namespace {

// 2024-03-05T07:08:09.045678Z
base::Timestamp moment() {
  // The last field is in nanoseconds: 45'678'000 ns is 45.678 ms, which the heads below write as
  // 045.
  return *base::Timestamp::from_civil({2024, 3, 5, 7, 8, 9, 45'678'000});
}

// Returns true for an empty string. Otherwise each character must be a digit or a letter from A to
// F in the requested case.
bool all_hex(std::string_view text, bool upper) {
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
    if (!digit && !letter) return false;
  }
  return true;
}

TEST(DocumentNumbers, ShapeAndLengthWithAFixedClock) {
  const base::FixedClock clock(moment());
  struct Case {
    std::string name;
    std::function<std::string()> make;
    std::string head;  // everything up to and including the last hyphen
    std::size_t suffix_digits;
    bool upper;
  };
  // Heads carry the date alone, date and minutes, seconds, or milliseconds. Payment and refund
  // numbers instead carry epoch milliseconds, 1709622489045 for this moment. Work orders and
  // write-offs share the WO prefix but differ in their time part and suffix length.
  const std::vector<Case> cases = {
      {"backorder", [&] { return backorder_number(clock); }, "BO-20240305-", 12, true},
      {"invoice", [&] { return invoice_number(clock); }, "INV-20240305070809045-", 8, false},
      {"bom", [&] { return bom_number(clock); }, "BOM-20240305070809045-", 8, false},
      {"work order", [&] { return work_order_number(clock); }, "WO-20240305070809045-", 8,
       false},
      {"payment", [&] { return payment_number("PAY", clock); }, "PAY-1709622489045-", 12, true},
      {"refund", [&] { return payment_number("REF", clock); }, "REF-1709622489045-", 12, true},
      {"purchase order", [&] { return purchase_order_number(clock); }, "PO-20240305070809-", 8,
       false},
      {"shipment", [&] { return shipment_number(clock); }, "SHP-20240305070809-", 8, true},
      {"warranty", [&] { return warranty_number(clock); }, "WRN-20240305070809045-", 8, false},
      {"cost adjustment", [&] { return cost_adjustment_number(clock); }, "CADJ-202403050708-", 4,
       true},
      {"bill", [&] { return bill_number(clock); }, "BILL-20240305-", 6, true},
      {"supplier payment", [&] { return supplier_payment_number(clock); }, "APMT-20240305-", 6,
       true},
      {"payment run", [&] { return payment_run_number(clock); }, "RUN-202403050708-", 4, true},
      {"write-off", [&] { return write_off_number(clock); }, "WO-20240305-", 6, true},
      {"credit memo", [&] { return credit_memo_number(clock); }, "CM-20240305-", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = c.make();
    ASSERT_EQ(number.size(), c.head.size() + c.suffix_digits) << number;
    EXPECT_EQ(number.substr(0, c.head.size()), c.head);
    EXPECT_TRUE(all_hex(number.substr(c.head.size()), c.upper)) << number;
    // The suffix is random: a second number of the same moment differs only there.
    std::set<std::string> seen;
    // Eight draws at the same moment must give more than one distinct number; a suffix that never
    // changed would leave the set at size one.
    for (int i = 0; i < 8; ++i) seen.insert(c.make());
    EXPECT_GT(seen.size(), 1u);
  }
}

TEST(DocumentNumbers, DocumentedLengths) {
  const base::FixedClock clock(moment());
  // Each length is head plus suffix: for example, the invoice's 22-character head and 8 digits
  // make 30.
  EXPECT_EQ(backorder_number(clock).size(), 24u);
  EXPECT_EQ(invoice_number(clock).size(), 30u);
  EXPECT_EQ(bom_number(clock).size(), 30u);
  EXPECT_EQ(work_order_number(clock).size(), 29u);
  EXPECT_EQ(payment_number("PAY", clock).size(), 30u);
  EXPECT_EQ(purchase_order_number(clock).size(), 26u);
  EXPECT_EQ(shipment_number(clock).size(), 27u);
  EXPECT_EQ(warranty_number(clock).size(), 30u);
  EXPECT_EQ(cost_adjustment_number(clock).size(), 22u);
}

TEST(DocumentNumbers, WholeSecondsKeepThreeMillisecondDigits) {
  // A zero fraction still writes 000. 999'999'999 ns writes 999, and the epoch count 1767225599999
  // likewise drops the rest.
  const base::FixedClock clock(*base::Timestamp::from_civil({2025, 12, 31, 23, 59, 59, 0}));
  EXPECT_EQ(invoice_number(clock).substr(0, 22), "INV-20251231235959000-");
  EXPECT_EQ(payment_number("REF", clock).substr(0, 18), "REF-1767225599000-");
  // Sub-millisecond digits are dropped, not rounded.
  const base::FixedClock late(
      *base::Timestamp::from_civil({2025, 12, 31, 23, 59, 59, 999'999'999}));
  EXPECT_EQ(warranty_number(late).substr(0, 22), "WRN-20251231235959999-");
  EXPECT_EQ(payment_number("PAY", late).substr(0, 18), "PAY-1767225599999-");
}

}  // namespace
}  // namespace veltrane::core
