/*
 * Tests the accounts-payable repository against a store fixture whose clock reads
 * 2025-03-01T10:00:00Z, so generated numbers and default dates can be predicted. Each test builds
 * bills through the fixture helpers, then drives payments, voids, payment runs and aging reports
 * through the repository. It checks results both through the repository's own reads and through
 * raw SQL on the tables. Several tests change stored rows with direct SQL to reach states the
 * repository would not write itself, such as odd status text, a stray allocation row or a due date
 * that is not a date. Error cases are checked by their exact message text, and by row counts that
 * show a refused write left nothing behind.
 */
#include "db/repos/accounts_payable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using core::BillStatus;
using testing::dec;
using testing::error_text;
using testing::ts;

// Fixture shared by every test below; the store, the fixed clock and the raw SQL helpers (exec,
// text, count) come from the StoreTest base.
class AccountsPayableTest : public testing::StoreTest {
 protected:
  // Uses the same pool and fixed clock as the base fixture, so rows it writes are visible to the
  // raw SQL checks and its timestamps match clock_.now().
  AccountsPayableRepository repo_{db_.pool_handle(), clock_};
  // A fresh supplier id per test; the payment helper always pays this supplier, so a bill under
  // any other supplier fails the supplier match.
  base::Uuid supplier_ = base::Uuid::new_v4();

  // Builds one bill line described as "Parts"; when no rate is passed, tax_rate stays unset, and
  // the repository then stores NULL and charges no tax on the line.
  static core::CreateBillItem line(const char* qty, const char* price,
                                   std::optional<const char*> rate = std::nullopt) {
    core::CreateBillItem in;
    in.description = "Parts";
    in.quantity = dec(qty);
    in.unit_price = dec(price);
    if (rate) in.tax_rate = dec(*rate);
    return in;
  }

  // Creates a bill for supplier_ and, unless approve is false, approves it at once, because
  // payments are refused on draft bills; the default due date lies one month after the fixture
  // clock.
  core::Bill bill(std::vector<core::CreateBillItem> items, bool approve = true,
                  const char* due = "2025-04-01T00:00:00Z") {
    core::CreateBill in;
    in.supplier_id = supplier_;
    in.due_date = ts(due);
    in.items = std::move(items);
    auto b = repo_.create_bill(in);
    // Returns the approved bill when approving, so callers see the status and totals after
    // approval, not the draft copy.
    return approve ? repo_.approve_bill(b.id) : b;
  }

  // Payment input for supplier_ by ACH in the default currency; each pair gives one allocation,
  // and the same bill may appear more than once.
  core::CreateBillPayment payment(const char* amount,
                                  std::vector<std::pair<base::Uuid, const char*>> allocations) {
    core::CreateBillPayment in;
    in.supplier_id = supplier_;
    in.payment_method = core::PaymentMethodAP::kAch;
    in.amount = dec(amount);
    for (const auto& [id, a] : allocations) in.allocations.push_back({id, dec(a)});
    return in;
  }

  // Counts every row of a table, which is how tests show that a refused call wrote nothing.
  int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
};

// Quantity 2 at 10.125 gives 20.25; 7.5% of it is 1.51875, which rounds half away from zero to
// 1.5188, so the total is 20.25 + 1.5188 = 21.7688.
TEST_F(AccountsPayableTest, LineArithmeticRoundsHalfAwayFromZero) {
  auto b = bill({line("2", "10.125", "7.5")}, false);
  auto items = repo_.get_bill_items(b.id);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].line_number, 1);
  // A draft bill with no payments owes its whole total.
  EXPECT_EQ(items[0].amount, dec("20.25"));
  EXPECT_EQ(items[0].tax_amount.to_string(), "1.5188");
  EXPECT_EQ(b.total_amount.to_string(), "21.7688");
  EXPECT_EQ(b.amount_due, dec("21.7688"));
  // No rate: NULL and zero tax.
  auto plain = repo_.add_bill_item(b.id, line("3", "1.00005"));
  EXPECT_FALSE(plain.tax_rate);
  // The unit price itself is stored to four places: 1.00005 rounds up to 1.0001.
  EXPECT_EQ(plain.unit_price.to_string(), "1.0001");
  EXPECT_EQ(text("SELECT tax_rate FROM ap_bill_items WHERE id = '" + plain.id.to_string() + "'"),
            "<null>");
}

// With no bill number given, one is drawn from the clock's date plus six hex digits, the bill
// starts as a draft dated at the clock, and the currency defaults to USD.
TEST_F(AccountsPayableTest, NewBillDefaultsAndNumber) {
  auto b = bill({}, false);
  EXPECT_TRUE(matches_form(b.bill_number, "BILL-20250301-[0-9A-F]{6}"))
      << b.bill_number;
  EXPECT_EQ(b.status, BillStatus::kDraft);
  EXPECT_EQ(b.bill_date, clock_.now());
  EXPECT_EQ(b.created_at, clock_.now());
  EXPECT_EQ(b.currency.text(), "USD");
  // A bill without lines has a stored total of zero.
  EXPECT_EQ(text("SELECT total_amount FROM ap_bills"), "0");

  core::CreateBill dup;
  dup.supplier_id = supplier_;
  dup.due_date = ts("2025-04-01T00:00:00Z");
  dup.bill_number = b.bill_number;  // a chosen number is never replaced
  // The duplicate is refused by the table's unique index, and the conflict text is passed on from
  // the database message.
  EXPECT_EQ(error_text([&] { repo_.create_bill(dup); }),
            "Conflict: UNIQUE constraint failed: ap_bills.bill_number");
  EXPECT_EQ(rows("ap_bills"), 1);
}

// The shared helper is handed a number's column, its expected form, the conflict text and a maker
// of new rows; each of the two calls leaves two rows in its table.
TEST_F(AccountsPayableTest, RepeatedGeneratedNumbersAreDrawnAgain) {
  testing::expect_repeated_number_drawn_again(
      "ap_bills.bill_number", "BILL-20250301-[0-9A-F]{6}",
      "Conflict: UNIQUE constraint failed: ap_bills.bill_number",
      [&] { return bill({}, false).bill_number; });
  EXPECT_EQ(rows("ap_bills"), 2);
  testing::expect_repeated_number_drawn_again(
      "ap_payment_runs.run_number", "RUN-202503011000-[0-9A-F]{4}",
      "Conflict: UNIQUE constraint failed: ap_payment_runs.run_number", [&] {
        // Run numbers carry the clock's date and minute (2025-03-01 10:00) with four hex digits.
        return repo_.create_payment_run({{}, ts("2025-03-05T00:00:00Z")}).run_number;
      });
  EXPECT_EQ(rows("ap_payment_runs"), 2);
}

// The first line is valid, the second overflows when quantity is multiplied by price; the bill and
// its lines are written together, so the failure leaves neither the bill nor the first line.
TEST_F(AccountsPayableTest, CreateBillIsAtomic) {
  core::CreateBill in;
  in.supplier_id = supplier_;
  in.due_date = ts("2025-04-01T00:00:00Z");
  in.items = {line("1", "5"), line("79228162514264337593543950335", "2")};
  EXPECT_EQ(error_text([&] { repo_.create_bill(in); }), "Validation error: Decimal overflow");
  EXPECT_EQ(rows("ap_bills"), 0);
  EXPECT_EQ(rows("ap_bill_items"), 0);
}

TEST_F(AccountsPayableTest, LineNumbersAndTotalsFollowLines) {
  auto b = bill({line("1", "10"), line("1", "5.5"), line("1", "1")}, false);
  auto items = repo_.get_bill_items(b.id);
  repo_.delete_bill_item(items[1].id);
  EXPECT_EQ(repo_.add_bill_item(b.id, line("1", "2")).line_number, 4);
  // Totals are recomputed from the lines still present: 10 + 1 + 2 = 13.
  EXPECT_EQ(repo_.get_bill(b.id)->total_amount, dec("13"));
  for (const auto& i : repo_.get_bill_items(b.id)) repo_.delete_bill_item(i.id);
  // With no lines left numbering starts again at 1.
  EXPECT_EQ(repo_.add_bill_item(b.id, line("1", "2")).line_number, 1);

  // An unknown line id is reported as not found, but adding to an unknown bill fails validation
  // instead.
  EXPECT_EQ(error_text([&] { repo_.delete_bill_item(base::Uuid::new_v4()); }), "Record not found");
  EXPECT_TRUE(error_text([&] { repo_.add_bill_item(base::Uuid::new_v4(), line("1", "1")); })
                  .starts_with("Validation error: "));
  // Only the line added at the end remains.
  EXPECT_EQ(rows("ap_bill_items"), 1);
}

// Line one is 10 plus 8% tax (0.8), line two is 5.5 untaxed, so subtotal 15.5, tax 0.8, total
// 16.3.
TEST_F(AccountsPayableTest, TotalsCountOnlyLivePaymentAllocations) {
  auto b = bill({line("1", "10", "8"), line("1", "5.5")});
  EXPECT_EQ(b.subtotal, dec("15.5"));
  EXPECT_EQ(b.tax_amount, dec("0.8"));
  EXPECT_EQ(b.total_amount, dec("16.3"));
  repo_.create_payment(payment("6", {{b.id, "6"}}));
  // Together the two payments cover 10 of the 16.3 owed before one of them is voided by hand
  // below.
  auto voided = repo_.create_payment(payment("4", {{b.id, "4"}}));
  // A voided payment's rows were deleted; a stored voided one must not count either.
  exec("INSERT INTO ap_payment_allocations VALUES ('" + base::Uuid::new_v4().to_string() +
       "', '" + voided.id.to_string() + "', '" + b.id.to_string() + "', '4', '2025-03-01')");
  // The status is changed by direct SQL, so this payment keeps its own allocation row as well as
  // the inserted one; neither counts once the payment reads as voided.
  exec("UPDATE ap_payments SET status = 'voided' WHERE id = '" + voided.id.to_string() + "'");
  // A zero-value line changes no amount but makes the repository recompute the bill's paid and due
  // figures.
  repo_.add_bill_item(b.id, line("0", "0"));
  auto now = *repo_.get_bill(b.id);
  // Only the live payment of 6 counts, so 16.3 - 6 = 10.3 is due and the bill is part paid.
  EXPECT_EQ(now.amount_paid, dec("6"));
  EXPECT_EQ(now.amount_due, dec("10.3"));
  EXPECT_EQ(now.status, BillStatus::kPartiallyPaid);

  // Deleting every line leaves the payment and a negative amount due, status unchanged.
  for (const auto& i : repo_.get_bill_items(b.id)) repo_.delete_bill_item(i.id);
  now = *repo_.get_bill(b.id);
  EXPECT_EQ(now.total_amount, dec("0"));
  // Amount due is total minus amount paid with no floor: 0 - 6 = -6.
  EXPECT_EQ(now.amount_due, dec("-6"));
  EXPECT_EQ(now.status, BillStatus::kPartiallyPaid);
}

// Each case is one refused payment; the checks below show that none of them wrote a payment, an
// allocation or a change to the payable bill.
TEST_F(AccountsPayableTest, CreatePaymentRefusalsWriteNothing) {
  auto payable = bill({line("1", "80")});
  auto draft = bill({line("1", "80")}, false);
  auto other = base::Uuid::new_v4();
  core::CreateBill theirs;
  theirs.supplier_id = other;
  theirs.due_date = ts("2025-04-01T00:00:00Z");
  theirs.items = {line("1", "80")};
  auto foreign = repo_.approve_bill(repo_.create_bill(theirs).id);
  core::CreateBill euro = theirs;
  euro.supplier_id = supplier_;
  euro.currency = core::parse_currency_code("EUR");
  auto eur = repo_.approve_bill(repo_.create_bill(euro).id);

  // One payment input paired with the exact error text it must raise.
  struct Case {
    core::CreateBillPayment in;
    std::string text;
  };
  // Allocations to the same bill are summed before comparing with the bill's due: two allocations
  // of 50 each fit under 80 alone but together exceed it, while 60 + 30 = 90 fails the equal-total
  // check first.
  const std::vector<Case> cases = {
      {payment("0", {}), "Validation error: Payment amount must be greater than zero"},
      {payment("-1", {{payable.id, "-1"}}),
       "Validation error: Payment amount must be greater than zero"},
      {payment("5", {}), "Validation error: At least one payment allocation is required"},
      {payment("5", {{payable.id, "0"}, {payable.id, "5"}}),
       "Validation error: Allocation amount must be greater than zero"},
      {payment("100", {{payable.id, "60"}, {payable.id, "30"}}),
       "Validation error: Payment amount must equal allocation total"},
      {payment("100", {{payable.id, "50"}, {payable.id, "50"}}),
       "Validation error: Allocation amount exceeds bill amount due"},
      {payment("5", {{draft.id, "5"}}), "Validation error: Bill is not in a payable status"},
      {payment("5", {{foreign.id, "5"}}),
       "Validation error: Allocation bill supplier does not match payment supplier"},
      {payment("5", {{eur.id, "5"}}),
       "Validation error: Allocation bill currency does not match payment currency"},
      {payment("10", {{payable.id, "5"}, {base::Uuid::new_v4(), "5"}}), "Record not found"},
      {payment("10", {{payable.id, "5"}, {draft.id, "5"}}),
       "Validation error: Bill is not in a payable status"},
  };
  // Cases run in order against the same bills; since every case fails, the bills' amounts due stay
  // as they were for the cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(error_text([&] { repo_.create_payment(c.in); }), c.text);
  }
  // The draft bill is set to each of these statuses by hand; none of them accepts a payment.
  for (auto status : {"pending", "paid", "cancelled", "disputed"}) {
    exec(std::string("UPDATE ap_bills SET status = '") + status + "' WHERE id = '" +
         draft.id.to_string() + "'");
    EXPECT_EQ(error_text([&] { repo_.create_payment(payment("5", {{draft.id, "5"}})); }),
              "Validation error: Bill is not in a payable status")
        << status;
  }
  // The payment's own currency must be the bill's.
  auto in = payment("5", {{payable.id, "5"}});
  // Here the bill is payable and the amounts match, so only the currency differs.
  in.currency = core::parse_currency_code("EUR");
  EXPECT_EQ(error_text([&] { repo_.create_payment(in); }),
            "Validation error: Allocation bill currency does not match payment currency");
  EXPECT_EQ(rows("ap_payments"), 0);
  EXPECT_EQ(rows("ap_payment_allocations"), 0);
  // After every refusal the payable bill still owes its full 80 and stays approved.
  EXPECT_EQ(repo_.get_bill(payable.id)->amount_due, dec("80"));
  EXPECT_EQ(repo_.get_bill(payable.id)->status, BillStatus::kApproved);
}

// One payment of 80.00 split into two allocations of 40 settles an 80 bill; voiding it returns the
// bill to approved and removes the allocations.
TEST_F(AccountsPayableTest, PayAndVoidRoundTrip) {
  auto b = bill({line("1", "80")});
  auto p = repo_.create_payment(payment("80.00", {{b.id, "40"}, {b.id, "40"}}));
  // Payment numbers take the clock's date and six hex digits.
  EXPECT_TRUE(matches_form(p.payment_number, "APMT-20250301-[0-9A-F]{6}"));
  EXPECT_EQ(p.status, core::PaymentStatusAP::kPending);
  EXPECT_EQ(p.currency.text(), "USD");
  // With no payment date given, it takes the creation time.
  EXPECT_EQ(p.payment_date, p.created_at);
  // The single payment appears twice here, once for each of its two allocations to this bill.
  EXPECT_EQ(repo_.get_payments_for_bill(b.id).size(), 2u);
  EXPECT_EQ(repo_.get_payment_allocations(p.id).size(), 2u);
  auto paid = *repo_.get_bill(b.id);
  EXPECT_EQ(paid.status, BillStatus::kPaid);
  EXPECT_EQ(paid.amount_due, dec("0"));

  auto voided = repo_.void_payment(p.id);
  EXPECT_EQ(voided.status, core::PaymentStatusAP::kVoided);
  // Voiding writes updated_at as RFC 3339 with milliseconds.
  EXPECT_TRUE(matches_form(text("SELECT updated_at FROM ap_payments"),
                               R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"));
  auto back = *repo_.get_bill(b.id);
  EXPECT_EQ(back.status, BillStatus::kApproved);
  EXPECT_EQ(back.amount_paid, dec("0"));
  EXPECT_EQ(back.amount_due, dec("80"));
  EXPECT_EQ(rows("ap_payment_allocations"), 0);
  // A second void of the same payment fails with the same message as an unknown id, so the two
  // cannot be told apart by the caller.
  EXPECT_EQ(error_text([&] { repo_.void_payment(p.id); }),
            "Conflict: Payment not found or already voided");
  EXPECT_EQ(error_text([&] { repo_.void_payment(base::Uuid::new_v4()); }),
            "Conflict: Payment not found or already voided");

  // Part payments; an overdue bill stays overdue when its payment is voided.
  auto part = repo_.create_payment(payment("30", {{b.id, "30"}}));
  EXPECT_EQ(repo_.get_bill(b.id)->status, BillStatus::kPartiallyPaid);
  // The status is forced to overdue by direct SQL; voiding a later payment moves a part-paid bill
  // back, but leaves an overdue bill overdue.
  exec("UPDATE ap_bills SET status = 'overdue'");
  repo_.void_payment(part.id);
  EXPECT_EQ(repo_.get_bill(b.id)->status, BillStatus::kOverdue);

  // A voided payment can still be cleared; bills stay as they are.
  EXPECT_EQ(repo_.clear_payment(part.id).status, core::PaymentStatusAP::kCleared);
  EXPECT_EQ(repo_.get_bill(b.id)->amount_paid, dec("0"));
  EXPECT_EQ(error_text([&] { repo_.clear_payment(base::Uuid::new_v4()); }),
            "Database error: Failed to clear payment");
}

// Float amounts that stand for the amount due carry a binary tail above it; less than half a
// unit of the fourth place pays exactly the amount due, in one allocation.
TEST_F(AccountsPayableTest, FloatAmountsAHairAboveTheDuePayExactlyTheDue) {
  // Bill total and amount due are 80.07.
  auto b = bill({line("1", "80.07")});
  // Marks a payment as coming from a float, which lets its amounts lie just above the bill's due.
  auto floats = [&](const char* amount, std::vector<std::pair<base::Uuid, const char*>> parts) {
    auto in = payment(amount, std::move(parts));
    in.from_float = true;
    return in;
  };
  // An exact amount gets no leeway even at 1e-25 above the due; a float exactly half a unit of the
  // fourth place above (80.07005) is refused, as is a float split whose parts add up to 80.08.
  const std::vector<core::CreateBillPayment> refused = {
      payment("80.0700000000000000000000001", {{b.id, "80.0700000000000000000000001"}}),
      floats("80.07005", {{b.id, "80.07005"}}),
      floats("80.08", {{b.id, "40"}, {b.id, "40.08"}}),
  };
  for (const auto& in : refused) {
    EXPECT_EQ(error_text([&] { repo_.create_payment(in); }),
              "Validation error: Allocation amount exceeds bill amount due");
  }
  EXPECT_EQ(rows("ap_payments"), 0);

  auto p = repo_.create_payment(
      floats("80.07004999999", {{b.id, "40.03"}, {b.id, "40.04004999999"}}));
  EXPECT_EQ(p.amount, dec("80.07"));
  auto allocations = repo_.get_payment_allocations(p.id);
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].amount, dec("80.07"));
  auto paid = *repo_.get_bill(b.id);
  EXPECT_EQ(paid.status, BillStatus::kPaid);
  EXPECT_EQ(paid.amount_paid, dec("80.07"));
  EXPECT_EQ(paid.amount_due, dec("0"));
}

// A float a hair below what is due settles it too, and what is due is the total's rest to the
// last place: after a float part, the allocations add up to the total exactly, and the stored
// figures show no negative zero.
TEST_F(AccountsPayableTest, FloatRestsSettleTheTotalExactly) {
  // Every payment here pays the whole amount to one bill, so amount and allocation are equal.
  auto b = bill({line("1", "80.07")});
  auto floats_for = [&](const base::Uuid& id, const char* amount) {
    auto in = payment(amount, {{id, amount}});
    in.from_float = true;
    return in;
  };
  // After this float part the stored due reads 40.0400, rounded to four places.
  repo_.create_payment(floats_for(b.id, "40.030000000000001136868377216"));
  EXPECT_EQ(repo_.get_bill(b.id)->amount_due.to_string(), "40.0400");
  // The float is within the leeway of what is due, so it is replaced by the total's exact rest,
  // 80.07 - 40.030000000000001136868377216 = 40.039999999999998863131622784, and the allocations
  // add up to exactly 80.07.
  auto rest = repo_.create_payment(floats_for(b.id, "40.039999999999999999"));
  EXPECT_EQ(rest.amount.to_string(), "40.039999999999998863131622784");
  auto paid = *repo_.get_bill(b.id);
  EXPECT_EQ(paid.status, BillStatus::kPaid);
  EXPECT_EQ(paid.amount_paid.to_string(), "80.0700");
  EXPECT_EQ(paid.amount_due.to_string(), "0.0000");

  auto below = bill({line("1", "80.07")});
  // A float just below the due also settles the bill and is stored as exactly 80.07.
  EXPECT_EQ(repo_.create_payment(floats_for(below.id, "80.069999999999993")).amount, dec("80.07"));
  EXPECT_EQ(repo_.get_bill(below.id)->status, BillStatus::kPaid);
  // An exact amount means what it says, even the amount due shown after a float part, which
  // here lies a hair above the rest: the bill is paid and shows nothing due, not "-0.0000".
  auto exact = bill({line("1", "80.07")});
  // The same float part as above leaves a rest a hair below 40.04.
  repo_.create_payment(floats_for(exact.id, "40.030000000000001136868377216"));
  // The exact 40.04 is kept as given, so the paid sum exceeds 80.07 by a tiny amount and the due
  // is a tiny negative figure; both the bill read through the repository and the stored column
  // show it as 0.0000.
  EXPECT_EQ(repo_.create_payment(payment("40.04", {{exact.id, "40.04"}})).amount, dec("40.04"));
  const auto overpaid = *repo_.get_bill(exact.id);
  EXPECT_EQ(overpaid.status, BillStatus::kPaid);
  EXPECT_EQ(overpaid.amount_due.to_string(), "0.0000");
  EXPECT_EQ(text("SELECT amount_due FROM ap_bills WHERE id = '" + exact.id.to_string() + "'"),
            "0.0000");
}

// Approve, cancel and dispute are accepted from statuses other than draft; approving a paid bill
// keeps it paid.
TEST_F(AccountsPayableTest, FreeBillTransitions) {
  auto b = bill({line("1", "10")});
  repo_.create_payment(payment("10", {{b.id, "10"}}));
  EXPECT_EQ(repo_.approve_bill(b.id).status, BillStatus::kPaid);
  // A line added to a paid bill and a paid bill cancelled.
  repo_.add_bill_item(b.id, line("1", "1"));
  EXPECT_EQ(repo_.get_bill(b.id)->amount_due, dec("1"));
  EXPECT_EQ(repo_.cancel_bill(b.id).status, BillStatus::kCancelled);
  EXPECT_EQ(repo_.dispute_bill(b.id).status, BillStatus::kDisputed);
  EXPECT_EQ(error_text([&] { repo_.delete_bill(b.id); }),
            "Validation error: Can only delete draft bills");
  const auto unknown = base::Uuid::new_v4();
  // Status changes on an unknown id fail as database errors, while update and delete report the
  // record as not found.
  EXPECT_EQ(error_text([&] { repo_.approve_bill(unknown); }),
            "Database error: Failed to approve bill");
  EXPECT_EQ(error_text([&] { repo_.cancel_bill(unknown); }),
            "Database error: Failed to cancel bill");
  EXPECT_EQ(error_text([&] { repo_.dispute_bill(unknown); }),
            "Database error: Failed to dispute bill");
  EXPECT_EQ(error_text([&] { repo_.update_bill(unknown, {}); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.delete_bill(unknown); }), "Record not found");

  // Deleting a draft bill also removes its lines.
  auto draft = bill({line("1", "1")}, false);
  repo_.delete_bill(draft.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ap_bill_items WHERE bill_id = '" + draft.id.to_string() +
                  "'"),
            0);
  // A bill with allocations cannot be deleted, whatever its status text says.
  exec("UPDATE ap_bills SET status = 'draft' WHERE id = '" + b.id.to_string() + "'");
  // The status text says draft, but the bill still has allocations from the payment of 10, so
  // deletion is refused and the bill remains.
  EXPECT_TRUE(error_text([&] { repo_.delete_bill(b.id); }).starts_with("Validation error: "));
  EXPECT_TRUE(repo_.get_bill(b.id));
}

// Two updates each set one field; the second leaves the first's field and the due date as they
// were.
TEST_F(AccountsPayableTest, UpdateKeepsAbsentFieldsAndTriggerWritesRfc3339) {
  auto b = bill({}, false);
  core::UpdateBill u;
  u.payment_terms = "net_30";
  repo_.update_bill(b.id, u);
  core::UpdateBill memo;
  memo.memo = "hello";
  auto after = repo_.update_bill(b.id, memo);
  EXPECT_EQ(after.payment_terms, "net_30");
  EXPECT_EQ(after.memo, "hello");
  EXPECT_EQ(after.due_date, b.due_date);
  // updated_at is written as RFC 3339 with milliseconds, while created_at keeps the "+00:00" form
  // used when the bill was made.
  EXPECT_TRUE(matches_form(text("SELECT updated_at FROM ap_bills"),
                               R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"));
  EXPECT_EQ(text("SELECT created_at FROM ap_bills"), "2025-03-01T10:00:00+00:00");
}

TEST_F(AccountsPayableTest, ListFilterPagingAndCounts) {
  // Three approved bills, totals 10, 20 and 30.
  for (const char* price : {"10", "20", "30"}) bill({line("1", price)});
  core::BillFilter f;
  // The minimum is inclusive, so 20 and 30 match.
  f.min_amount = dec("20");
  EXPECT_EQ(repo_.list_bills(f).size(), 2u);
  // With a maximum below the minimum nothing matches.
  f.max_amount = dec("19.99");
  EXPECT_EQ(repo_.list_bills(f).size(), 0u);
  core::BillFilter paged;
  paged.offset = 5;
  // An offset past the three rows yields nothing; offset 1 with limit 1 yields one bill, and a
  // limit of 0 yields none.
  EXPECT_TRUE(repo_.list_bills(paged).empty());
  paged.offset = 1;
  paged.limit = 1;
  ASSERT_EQ(repo_.list_bills(paged).size(), 1u);
  paged.limit = 0;
  EXPECT_TRUE(repo_.list_bills(paged).empty());
  // Counting ignores offset and limit, so all three bills count.
  EXPECT_EQ(repo_.count_bills(paged), 3u);
  core::BillFilter by_status;
  by_status.status = BillStatus::kApproved;
  EXPECT_EQ(repo_.count_bills(by_status), 3u);
}

// Uses the real clock, not the fixture's, because overdue and due-soon lists compare due dates
// with the database's own current time.
TEST_F(AccountsPayableTest, DueDateListsCompareWithTheDatabaseDay) {
  const base::Timestamp real_now = base::default_clock().now();
  auto day = [&](int offset) {
    // Due dates are the real time shifted by whole days, written as RFC 3339 text.
    return datetime_to_rfc3339(*real_now.checked_add_seconds(offset * 86'400));
  };
  // Creates a draft bill due on the given day, then sets its status by direct SQL so any status
  // can be tested.
  auto make = [&](int offset, const char* status) {
    auto b = bill({line("1", "1")}, false, day(offset).c_str());
    exec("UPDATE ap_bills SET status = '" + std::string(status) + "' WHERE id = '" +
         b.id.to_string() + "'");
    return b.id;
  };
  // Due today is not yet overdue: its text sorts after SQLite's "YYYY-MM-DD HH:MM:SS".
  make(0, "approved");
  const auto yesterday_draft = make(-1, "draft");
  const auto yesterday_disputed = make(-1, "disputed");
  make(-1, "paid");
  make(-1, "cancelled");
  make(7, "approved");
  const auto in_six = make(6, "approved");
  // Only the two bills due yesterday whose status is neither paid nor cancelled are overdue; the
  // draft one counts as well as the disputed one.
  auto overdue = repo_.get_overdue_bills();
  ASSERT_EQ(overdue.size(), 2u);
  for (const auto& b : overdue) {
    EXPECT_TRUE(b.id == yesterday_draft || b.id == yesterday_disputed);
  }
  // Four bills come back and the list ends with the one due in six days.
  auto soon = repo_.get_bills_due_within(7);
  EXPECT_EQ(soon.size(), 4u);
  EXPECT_EQ(soon.back().id, in_six);
}

// Reading enums back from stored text: bill and payment status ignore case and surrounding spaces
// and take a few other spellings, while an unknown value makes the read fail with a message naming
// the type, column and text.
TEST_F(AccountsPayableTest, EnumReadRules) {
  auto b = bill({}, false);
  auto set = [&](const std::string& column, const std::string& value) {
    exec("UPDATE ap_bills SET " + column + " = '" + value + "'");
  };
  // Spaces around the text, "canceled" and "partiallypaid" with no separator all read as the
  // listed statuses.
  const std::vector<std::pair<std::string, BillStatus>> good = {
      {" Approved ", BillStatus::kApproved},
      {"canceled", BillStatus::kCancelled},
      {"partiallypaid", BillStatus::kPartiallyPaid}};
  for (const auto& [stored, status] : good) {
    set("status", stored);
    EXPECT_EQ(repo_.get_bill(b.id)->status, status) << stored;
  }
  set("status", "settled");
  EXPECT_EQ(error_text([&] { repo_.get_bill(b.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_payable::BillStatus for bill.status: 'settled' - "
            "Unknown bill status: settled");
  set("status", "approved");
  set("purchase_order_id", "");
  // An empty purchase order id reads back as absent, not as a value.
  EXPECT_FALSE(repo_.get_bill(b.id)->purchase_order_id);

  set("total_amount", "1");
  set("amount_due", "1");
  // The draft bill was set to approved with a total and due of 1 by direct SQL, so a payment of 1
  // is accepted.
  auto p = repo_.create_payment(payment("1", {{b.id, "1"}}));
  auto set_payment = [&](const std::string& column, const std::string& value) {
    exec("UPDATE ap_payments SET " + column + " = '" + value + "'");
  };
  // Payment status text is trimmed and read without regard to case; the method text "CreditCard"
  // also reads.
  set_payment("status", " VOIDED ");
  set_payment("payment_method", "CreditCard");
  auto read = *repo_.get_payment(p.id);
  EXPECT_EQ(read.status, core::PaymentStatusAP::kVoided);
  EXPECT_EQ(read.payment_method, core::PaymentMethodAP::kCreditCard);
  // Unlike status, a method with a leading space is not matched and the read fails.
  set_payment("payment_method", " ach");
  EXPECT_EQ(error_text([&] { repo_.get_payment(p.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_payable::PaymentMethodAP for "
            "bill_payment.payment_method: ' ach' - Matching variant not found");
  set_payment("payment_method", "ach");
  set_payment("status", "lost");
  // A bad status in any stored payment makes the whole list fail, not just skip that row.
  EXPECT_EQ(error_text([&] { repo_.list_payments({}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_payable::PaymentStatusAP for bill_payment.status: "
            "'lost' - Unknown payment status: lost");

  auto run = repo_.create_payment_run({{}, ts("2025-03-05T00:00:00Z")});
  exec("UPDATE ap_payment_runs SET status = 'In_Progress'");
  // "In_Progress" is read as the processing status.
  EXPECT_EQ(repo_.get_payment_run(run.id)->status, core::PaymentRunStatus::kProcessing);
  exec("UPDATE ap_payment_runs SET status = 'done'");
  EXPECT_EQ(error_text([&] { repo_.get_payment_run(run.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_payable::PaymentRunStatus for payment_run.status: "
            "'done' - Unknown payment run status: done");
}

// Three payments of 1 made on March 2, 4 and 3, in that order.
TEST_F(AccountsPayableTest, PaymentListsAndCounts) {
  auto b = bill({line("1", "100")});
  std::vector<core::BillPayment> made;
  for (const char* day : {"2025-03-02T00:00:00Z", "2025-03-04T00:00:00Z", "2025-03-03T00:00:00Z"}) {
    auto in = payment("1", {{b.id, "1"}});
    in.payment_date = ts(day);
    made.push_back(repo_.create_payment(in));
  }
  auto all = repo_.list_payments({});
  ASSERT_EQ(all.size(), 3u);
  // Lists sort by payment date, newest first: March 4, March 3, March 2.
  EXPECT_EQ(all[0].id, made[1].id);
  EXPECT_EQ(all[2].id, made[0].id);
  core::BillPaymentFilter f;
  f.offset = 1;
  EXPECT_EQ(repo_.list_payments(f).size(), 2u);
  f.limit = 1;
  ASSERT_EQ(repo_.list_payments(f).size(), 1u);
  // Skipping the newest and taking one gives the March 3 payment.
  EXPECT_EQ(repo_.list_payments(f)[0].id, made[2].id);
  core::BillPaymentFilter dated;
  dated.from_date = ts("2025-03-03T00:00:00Z");
  // The from date is inclusive: March 3 and March 4 match.
  EXPECT_EQ(repo_.list_payments(dated).size(), 2u);
  EXPECT_EQ(repo_.count_payments(dated), 2u);
  dated.limit = 1;
  // The count ignores the limit.
  EXPECT_EQ(repo_.count_payments(dated), 2u);
  EXPECT_EQ(repo_.get_payment_by_number(made[0].payment_number)->id, made[0].id);
  // An unknown number yields no payment rather than an error.
  EXPECT_FALSE(repo_.get_payment_by_number("nope"));
}

TEST_F(AccountsPayableTest, PaymentRuns) {
  auto a = bill({line("1", "100.50")});
  auto b = bill({line("1", "20")});
  // The run's total is summed from the bills' amounts due at creation: 100.50 + 20 = 120.50, with
  // one payment per bill.
  auto run = repo_.create_payment_run({{a.id, b.id}, ts("2025-03-05T00:00:00Z"),
                                       core::PaymentMethodAP::kWire, "weekly", "ann"});
  EXPECT_TRUE(matches_form(run.run_number, "RUN-202503011000-[0-9A-F]{4}"));
  EXPECT_EQ(run.status, core::PaymentRunStatus::kDraft);
  EXPECT_EQ(run.total_amount.to_string(), "120.50");
  EXPECT_EQ(run.payment_count, 2);
  EXPECT_EQ(repo_.get_payment_run_bills(run.id).size(), 2u);
  // The total is fixed at creation.
  repo_.create_payment(payment("20", {{b.id, "20"}}));
  // Paying bill b afterwards leaves the stored run total unchanged.
  EXPECT_EQ(repo_.get_payment_run(run.id)->total_amount.to_string(), "120.50");

  // A run with no bills has a total of 0 and a payment count of 0.
  auto empty = repo_.create_payment_run({{}, ts("2025-03-05T00:00:00Z")});
  EXPECT_EQ(empty.total_amount, dec("0"));
  EXPECT_EQ(empty.payment_count, 0);

  // A processed draft run was never approved; a cancelled run can be approved again.
  auto processed = repo_.process_payment_run(empty.id);
  EXPECT_EQ(processed.status, core::PaymentRunStatus::kCompleted);
  EXPECT_TRUE(processed.processed_at);
  EXPECT_FALSE(processed.approved_at);
  // A completed run can be cancelled, and a cancelled one approved, which records who approved it
  // and writes updated_at in millisecond RFC 3339 form.
  EXPECT_EQ(repo_.cancel_payment_run(processed.id).status, core::PaymentRunStatus::kCancelled);
  auto approved = repo_.approve_payment_run(processed.id, "bob");
  EXPECT_EQ(approved.status, core::PaymentRunStatus::kApproved);
  EXPECT_EQ(approved.approved_by, "bob");
  EXPECT_TRUE(matches_form(
      text("SELECT updated_at FROM ap_payment_runs WHERE id = '" + approved.id.to_string() + "'"),
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"));
  const auto unknown = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.approve_payment_run(unknown, "x"); }),
            "Database error: Failed to approve run");
  EXPECT_EQ(error_text([&] { repo_.process_payment_run(unknown); }),
            "Database error: Failed to process run");
  EXPECT_EQ(error_text([&] { repo_.cancel_payment_run(unknown); }),
            "Database error: Failed to cancel run");

  // Only the first run is still a draft; the empty run has moved on to approved.
  core::PaymentRunFilter f;
  f.status = core::PaymentRunStatus::kDraft;
  EXPECT_EQ(repo_.list_payment_runs(f).size(), 1u);
  EXPECT_EQ(repo_.list_payment_runs({}).size(), 2u);

  // The run and its links are one write: a missing or repeated bill keeps nothing.
  EXPECT_TRUE(error_text([&] {
                // An unknown bill fails validation and a bill listed twice fails as a conflict;
                // either way the run and its links are both left unwritten, as the counts after
                // show.
                repo_.create_payment_run({{a.id, base::Uuid::new_v4()}, ts("2025-03-05T00:00:00Z")});
              }).starts_with("Validation error: "));
  EXPECT_TRUE(error_text([&] {
                repo_.create_payment_run({{a.id, a.id}, ts("2025-03-05T00:00:00Z")});
              }).starts_with("Conflict: "));
  EXPECT_EQ(rows("ap_payment_runs"), 2);
  EXPECT_EQ(rows("ap_payment_run_bills"), 2);
}

TEST_F(AccountsPayableTest, AgingBucketsAtTheirBounds) {
  // Due dates relative to the fixed clock: at a bound, and one second either side.
  const base::Timestamp now = clock_.now();
  // Each amount is a distinct power of two, so every bucket's sum shows which bills fell into it.
  const std::vector<std::pair<int64_t, const char*>> dues = {
      {0, "1"},         {1, "2"},          {-1, "4"},        {-30 * 86400, "8"},
      {-30 * 86400 - 1, "16"}, {-60 * 86400, "32"}, {-60 * 86400 - 1, "64"},
      {-90 * 86400, "128"},    {-90 * 86400 - 1, "256"}};
  // Offsets are seconds from the fixed clock; thirty days is 30 * 86400 seconds.
  for (const auto& [offset, amount] : dues) {
    bill({line("1", amount)}, true,
         datetime_to_rfc3339(*now.checked_add_seconds(offset)).c_str());
  }
  // Paid and cancelled bills do not count; draft, disputed and negative ones do.
  auto paid = bill({line("1", "1000")});
  exec("UPDATE ap_bills SET status = 'paid' WHERE id = '" + paid.id.to_string() + "'");
  auto cancelled = bill({line("1", "1000")});
  repo_.cancel_bill(cancelled.id);
  // A draft bill with a negative total of -0.5 and the default due date, one month ahead.
  bill({line("1", "-0.5")}, false);
  auto disputed = bill({line("1", "0.25")});
  repo_.dispute_bill(disputed.id);

  // Current takes 1 (due now), 2 (due in a second), -0.5 and 0.25 (due next month) = 2.75; 1-30
  // days takes 4 + 8 = 12; 31-60 takes 16 + 32 = 48; 61-90 takes 64 + 128 = 192; over 90 takes
  // 256; all buckets sum to 510.75.
  auto s = repo_.get_aging_summary();
  EXPECT_EQ(s.current, dec("2.75"));
  EXPECT_EQ(s.days_1_30, dec("12"));
  EXPECT_EQ(s.days_31_60, dec("48"));
  EXPECT_EQ(s.days_61_90, dec("192"));
  EXPECT_EQ(s.days_over_90, dec("256"));
  EXPECT_EQ(s.total, dec("510.75"));
  // Total outstanding equals the sum of the aging buckets.
  EXPECT_EQ(repo_.get_total_outstanding(), s.total);

  // By supplier: absent without a suppliers row, present with zeros when all are paid.
  EXPECT_FALSE(repo_.get_aging_by_supplier(supplier_));
  exec("INSERT INTO suppliers (id, supplier_code, name, created_at, updated_at) VALUES ('" +
       supplier_.to_string() + "', 'S1', 'Acme', 'x', 'x')");
  auto aging = repo_.get_aging_by_supplier(supplier_);
  ASSERT_TRUE(aging);
  // Eleven bills count (the nine dated ones, the negative draft and the disputed one); overdue
  // takes every dated bill due before now: 4 + 8 + 16 + 32 + 64 + 128 + 256 = 508.
  EXPECT_EQ(aging->bill_count, 11);
  EXPECT_EQ(aging->total_outstanding, s.total);
  EXPECT_EQ(aging->overdue_amount, dec("508"));
  EXPECT_FALSE(aging->supplier_name);
  const auto lonely = base::Uuid::new_v4();
  exec("INSERT INTO suppliers (id, supplier_code, name, created_at, updated_at) VALUES ('" +
       lonely.to_string() + "', 'S2', 'Solo', 'x', 'x')");
  // A supplier with no bills still yields a result, with zero count and zero outstanding.
  aging = repo_.get_aging_by_supplier(lonely);
  ASSERT_TRUE(aging);
  EXPECT_EQ(aging->bill_count, 0);
  EXPECT_EQ(aging->total_outstanding, dec("0"));

  // A due date that is neither RFC 3339 nor SQLite datetime text makes the whole summary fail with
  // a message naming the column and the text.
  exec("UPDATE ap_bills SET due_date = 'soon' WHERE id = '" + disputed.id.to_string() + "'");
  EXPECT_EQ(error_text([&] { repo_.get_aging_summary(); }),
            "Database error: Invalid datetime for ap_bill.due_date: 'soon' - expected RFC3339 or "
            "SQLite datetime");
}

// A batch creates each bill on its own, so one failure does not stop the others.
TEST_F(AccountsPayableTest, Batches) {
  core::CreateBill good;
  good.supplier_id = supplier_;
  good.due_date = ts("2025-04-01T00:00:00Z");
  core::CreateBill bad = good;
  // A line whose quantity overflows when multiplied, as in the atomic test above.
  bad.items = {line("79228162514264337593543950335", "2")};
  // The bad input sits at index 1; the result keeps that index and no id for it, and lists the two
  // good bills as succeeded.
  auto result = repo_.create_bills_batch({good, bad, good});
  EXPECT_EQ(result.total, 3u);
  EXPECT_EQ(result.success_count, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].index, 1u);
  EXPECT_FALSE(result.failed[0].id);
  // Bills come back in the order their ids were asked for, and an unknown id is simply left out.
  auto bills = repo_.get_bills_batch(
      {result.succeeded[1].id, base::Uuid::new_v4(), result.succeeded[0].id});
  ASSERT_EQ(bills.size(), 2u);
  EXPECT_EQ(bills[0].id, result.succeeded[1].id);
  EXPECT_EQ(bills[1].id, result.succeeded[0].id);
}

}  // namespace
}  // namespace veltrane::db
