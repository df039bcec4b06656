/*
 * Tests the accounts receivable repository against a real store, checking both what each call
 * returns and the invoice columns it changes. Fixture helpers seed customers and payments with raw
 * SQL and invoices through the invoice repository, then force an invoice status, so every test
 * starts from the state it needs. Both repositories share the fixture's pool and clock, so stored
 * timestamps can be compared with clock_.now(). Tests of queries that compare against the
 * database's own current time rewrite the dates from the real default clock.
 */
#include "db/repos/accounts_receivable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/repo_support.h"
#include "db/repos/invoices.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using core::CreditMemoStatus;
using testing::dec;
using testing::error_text;
using testing::ts;

// Seconds in a day, used for due offsets and bucket edges: -30 * kDay - 1 is one second beyond
// thirty days past due.
constexpr int64_t kDay = 86'400;

class AccountsReceivableTest : public testing::StoreTest {
 protected:
  AccountsReceivableRepository repo_{db_.pool_handle(), clock_};
  InvoiceRepository invoices_{db_.pool_handle(), clock_};

  // Inserts the customer directly; deriving the email from the new id keeps it unique on every
  // call.
  base::Uuid customer(const std::string& first = "Ada", const std::string& last = "Byron") {
    const auto id = base::Uuid::new_v4();
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + id.to_string() +
         "', '" + id.to_string() + "@example.com', '" + first + "', '" + last + "')");
    return id;
  }

  // An invoice of one line at `total`, due `due_offset` seconds from the fixed clock.
  base::Uuid invoice(const base::Uuid& customer_id, const char* total,
                     int64_t due_offset = 10 * kDay, const char* status = "sent") {
    core::CreateInvoice in;
    in.customer_id = customer_id;
    // The offset is added to the fixture clock, so a negative offset makes the invoice past due as
    // soon as it is created.
    in.due_date = *clock_.now().checked_add_seconds(due_offset);
    core::CreateInvoiceItem item;
    item.description = "Work";
    item.quantity = dec("1");
    item.unit_price = dec(total);
    in.items.push_back(item);
    // The invoice is created through the repository so its totals and balance are computed, then
    // its status is overwritten so a test can start from any status.
    const auto id = invoices_.create(in).id;
    set_invoice(id, "status", status);
    return id;
  }

  // Writes any column as quoted text; tests use it to backdate dates or zero balances without
  // going through repository rules.
  void set_invoice(const base::Uuid& id, const std::string& column, const std::string& value) {
    exec("UPDATE invoices SET " + column + " = '" + value + "' WHERE id = '" + id.to_string() +
         "'");
  }
  std::string invoice_field(const base::Uuid& id, const std::string& column) {
    return text("SELECT " + column + " FROM invoices WHERE id = '" + id.to_string() + "'");
  }

  // The refunded amount reduces what can still be applied: a payment of 200 with 20 refunded
  // leaves 180.
  base::Uuid payment(const char* amount, const char* refunded = "0") {
    const auto id = base::Uuid::new_v4();
    exec("INSERT INTO payments (id, payment_number, amount, amount_refunded, created_at, "
         "updated_at) VALUES ('" + id.to_string() + "', '" + id.to_string() + "', '" + amount +
         "', '" + refunded + "', 'x', 'x')");
    return id;
  }

  // Sends every pair in one call, in the given order, and returns the applications the repository
  // stored.
  std::vector<core::PaymentApplication> apply(
      const base::Uuid& payment_id, std::vector<std::pair<base::Uuid, const char*>> items) {
    core::ApplyPaymentInput in;
    in.payment_id = payment_id;
    for (const auto& [invoice_id, amount] : items) in.applications.push_back({invoice_id, dec(amount)});
    return repo_.apply_payment(in);
  }

  core::CreditMemo memo(const base::Uuid& customer_id, const char* amount) {
    core::CreateCreditMemo in;
    in.customer_id = customer_id;
    in.amount = dec(amount);
    return repo_.create_credit_memo(in);
  }

  int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
};

// Applying 30 of 100 leaves 70 due and marks the invoice partially paid; a second 70 closes it.
TEST_F(AccountsReceivableTest, ApplyPaymentMovesTheInvoice) {
  const auto c = customer();
  const auto inv = invoice(c, "100.00");
  const auto pay = payment("100.00");
  apply(pay, {{inv, "30.00"}});
  EXPECT_EQ(invoice_field(inv, "amount_paid"), "30.00");
  EXPECT_EQ(invoice_field(inv, "balance_due"), "70.00");
  EXPECT_EQ(invoice_field(inv, "status"), "partially_paid");
  auto second = apply(pay, {{inv, "70.00"}});
  ASSERT_EQ(second.size(), 1u);
  // Application dates come from the fixture clock, not from the real time.
  EXPECT_EQ(second[0].applied_date, clock_.now());
  EXPECT_EQ(invoice_field(inv, "amount_paid"), "100.00");
  EXPECT_EQ(invoice_field(inv, "balance_due"), "0.00");
  EXPECT_EQ(invoice_field(inv, "status"), "paid");
  EXPECT_EQ(repo_.list_payment_applications(pay).size(), 2u);
  // An unknown payment lists nothing, and an empty list of applications stores nothing and raises
  // no error.
  EXPECT_TRUE(repo_.list_payment_applications(base::Uuid::new_v4()).empty());
  EXPECT_TRUE(apply(pay, {}).empty());

  // A voided invoice with a balance takes an application too.
  const auto voided = invoice(c, "10", 10 * kDay, "voided");
  apply(payment("10"), {{voided, "10"}});
  EXPECT_EQ(invoice_field(voided, "status"), "paid");
}

// Each refused batch starts with a valid pair, so an empty table afterwards shows the whole batch
// is rolled back, not only the failing item.
TEST_F(AccountsReceivableTest, ApplyPaymentRefusalsKeepNothing) {
  const auto c = customer();
  const auto a = invoice(c, "80.00");
  const auto b = invoice(c, "80.00");
  const auto d = invoice(c, "80.00");
  const auto other = invoice(customer("Bo", "Dee"), "80.00");
  const auto pay = payment("200", "20");
  struct Case {
    std::vector<std::pair<base::Uuid, const char*>> items;
    std::string text;
  };
  // The first case refuses two applications to one invoice because together they exceed its 80
  // balance, even though each fits alone.
  const std::vector<Case> cases = {
      {{{a, "50.00"}, {a, "50.00"}},
       "Validation error: Payment application amount exceeds invoice balance due"},
      {{{a, "10"}, {other, "10"}},
       "Validation error: All invoice applications for a payment must belong to the same customer"},
      {{{a, "10"}, {b, "0"}},
       "Validation error: Payment application amount must be greater than zero"},
      {{{a, "10"}, {base::Uuid::new_v4(), "10"}}, "Record not found"},
      // 200 less 20 refunded leaves 180 to apply.
      {{{a, "80"}, {b, "80"}, {d, "20.01"}},
       "Validation error: Payment application amount exceeds unapplied payment amount"},
  };
  // c2 avoids shadowing the customer id c.
  for (const auto& c2 : cases) EXPECT_EQ(error_text([&] { apply(pay, c2.items); }), c2.text);
  EXPECT_EQ(rows("ar_payment_applications"), 0);
  EXPECT_EQ(invoice_field(a, "amount_paid"), "0");
  EXPECT_EQ(invoice_field(a, "status"), "sent");

  // Stored applications count against the payment as well.
  apply(pay, {{a, "80"}, {b, "80"}});
  const auto third = invoice(c, "50");
  EXPECT_EQ(error_text([&] { apply(pay, {{third, "20.01"}}); }),
            "Validation error: Payment application amount exceeds unapplied payment amount");
  apply(pay, {{third, "20"}});
  EXPECT_EQ(invoice_field(third, "amount_paid"), "20");

  // An unknown payment fails at the commit.
  EXPECT_TRUE(error_text([&] { apply(base::Uuid::new_v4(), {{third, "1"}}); })
                  .starts_with("Validation error: "));
  // Three rows are stored (a, b and the 20 on third), and the failed call left third's amount
  // unchanged.
  EXPECT_EQ(rows("ar_payment_applications"), 3);
  EXPECT_EQ(invoice_field(third, "amount_paid"), "20");
}

// Payments recorded by the invoice repository and applications from this repository add to the
// same amount_paid: 40 + 30 gives 70 paid and 30 due.
TEST_F(AccountsReceivableTest, BillingPaymentsAndApplicationsShareAmountPaid) {
  const auto c = customer();
  const auto inv = invoice(c, "100");
  core::RecordInvoicePayment p;
  p.amount = dec("40");
  invoices_.record_payment(inv, p);
  auto applied = apply(payment("30"), {{inv, "30"}});
  // Compared as decimals because the stored text of these sums may carry a different scale.
  EXPECT_EQ(dec(invoice_field(inv, "amount_paid").c_str()), dec("70"));
  EXPECT_EQ(dec(invoice_field(inv, "balance_due").c_str()), dec("30"));
  EXPECT_EQ(invoice_field(inv, "status"), "partially_paid");
  // Deleting an application takes its amount back off: 70 - 30 leaves 40 paid and 60 due.
  repo_.delete_payment_application(applied[0].id);
  EXPECT_EQ(dec(invoice_field(inv, "amount_paid").c_str()), dec("40"));
  EXPECT_EQ(dec(invoice_field(inv, "balance_due").c_str()), dec("60"));
  // A second delete of the same id finds nothing.
  EXPECT_EQ(error_text([&] { repo_.delete_payment_application(applied[0].id); }),
            "Record not found");

  // A credit memo and a payment on one invoice: 20.00 + 30.00 of 100.00.
  const auto fresh = invoice(c, "100.00");
  repo_.apply_credit_memo(memo(c, "20.00").id, fresh, dec("20.00"));
  auto last = apply(payment("30.00"), {{fresh, "30.00"}});
  EXPECT_EQ(invoice_field(fresh, "amount_paid"), "50.00");
  EXPECT_EQ(invoice_field(fresh, "balance_due"), "50.00");
  EXPECT_EQ(invoice_field(fresh, "status"), "partially_paid");
  const auto full = invoice(c, "10");
  auto only = apply(payment("10"), {{full, "10"}});
  // Removing the only payment returns the invoice to sent with its full balance of 10.
  repo_.delete_payment_application(only[0].id);
  EXPECT_EQ(invoice_field(full, "balance_due"), "10");
  EXPECT_EQ(invoice_field(full, "status"), "sent");
}

TEST_F(AccountsReceivableTest, CreditMemos) {
  const auto c = customer();
  auto m = memo(c, "100.00");
  // The number carries the fixture clock's date and six upper-case hex digits.
  EXPECT_TRUE(matches_form(m.credit_memo_number, "CM-20250301-[0-9A-F]{6}"));
  EXPECT_EQ(m.status, CreditMemoStatus::kOpen);
  EXPECT_EQ(m.unapplied_amount.to_string(), "100.00");
  auto stored = *repo_.get_credit_memo(m.id);
  EXPECT_EQ(stored.issue_date, stored.updated_at);
  EXPECT_EQ(stored.applied_amount, dec("0"));
  // Lookup by number is case-sensitive: lowering the prefix finds nothing.
  EXPECT_FALSE(repo_.get_credit_memo_by_number(
      "cm" + m.credit_memo_number.substr(2)));

  const auto inv = invoice(c, "250.00");
  // Applying 40 of 100 leaves 60 unapplied and lowers the invoice from 250 to 210 due.
  auto after = repo_.apply_credit_memo(m.id, inv, dec("40.00"));
  EXPECT_EQ(after.applied_amount.to_string(), "40.00");
  EXPECT_EQ(after.unapplied_amount.to_string(), "60.00");
  EXPECT_EQ(after.status, CreditMemoStatus::kPartiallyApplied);
  EXPECT_EQ(invoice_field(inv, "balance_due"), "210.00");
  EXPECT_EQ(repo_.get_credit_memo(m.id)->status, CreditMemoStatus::kPartiallyApplied);
  // updated_at is stored as RFC 3339 text with milliseconds and a Z suffix.
  EXPECT_TRUE(matches_form(
      text("SELECT updated_at FROM ar_credit_memos WHERE id = '" + m.id.to_string() + "'"),
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"));

  const auto small = invoice(c, "10");
  const auto theirs = invoice(customer("Cy", "Dee"), "500");
  const auto t = [&](const base::Uuid& memo_id, const base::Uuid& inv_id, const char* amount) {
    return error_text([&] { repo_.apply_credit_memo(memo_id, inv_id, dec(amount)); });
  };
  // Refusals, in turn: a zero amount, more than the 60 left on the memo, more than the 10 due on
  // the small invoice, another customer's invoice, a missing invoice and a missing memo.
  EXPECT_EQ(t(m.id, inv, "0"),
            "Validation error: Credit memo application amount must be greater than zero");
  EXPECT_EQ(t(m.id, inv, "60.01"), "Validation error: Amount exceeds unapplied balance");
  EXPECT_EQ(t(m.id, small, "11"), "Validation error: Credit amount exceeds invoice balance due");
  EXPECT_EQ(t(m.id, theirs, "1"), "Validation error: Credit memo and invoice customer must match");
  EXPECT_EQ(t(m.id, base::Uuid::new_v4(), "1"), "Record not found");
  EXPECT_EQ(t(base::Uuid::new_v4(), inv, "1"), "Record not found");
  // Only the first 40 application exists; none of the refused calls stored a row.
  EXPECT_EQ(rows("ar_credit_memo_applications"), 1);
  EXPECT_EQ(error_text([&] { repo_.void_credit_memo(m.id); }),
            "Validation error: Cannot void credit memo with applications");

  // Applying the last 60 brings the unapplied amount to zero, after which the memo takes no
  // further applications.
  auto full = repo_.apply_credit_memo(m.id, inv, dec("60.00"));
  EXPECT_EQ(full.status, CreditMemoStatus::kFullyApplied);
  EXPECT_EQ(full.unapplied_amount.to_string(), "0.00");
  EXPECT_EQ(t(m.id, inv, "1"), "Validation error: Credit memo cannot be applied");

  // Voided memos keep their amounts and still count as open credit; zero memos are stored.
  auto open = memo(c, "15");
  auto voided = repo_.void_credit_memo(open.id);
  EXPECT_EQ(voided.status, CreditMemoStatus::kVoided);
  EXPECT_EQ(voided.unapplied_amount, dec("15"));
  EXPECT_EQ(error_text([&] { repo_.void_credit_memo(open.id); }),
            "Conflict: Credit memo not found or already voided");
  EXPECT_EQ(t(open.id, inv, "1"), "Validation error: Credit memo cannot be applied");
  EXPECT_EQ(memo(c, "0").amount, dec("0"));
  memo(c, "5");
  // The voided 15 and the 5 memo are listed, while the zero memo and the fully applied one are
  // not; open credits sum to 15 + 5 = 20.
  auto unapplied = repo_.list_unapplied_credit_memos(c);
  ASSERT_EQ(unapplied.size(), 2u);
  EXPECT_EQ(repo_.get_customer_receivable_summary(c)->open_credits, dec("20"));

  // The customer has four memos: 100 fully applied, 15 voided, 0 and 5.
  core::CreditMemoFilter f;
  f.customer_id = c;
  f.limit = 2;
  EXPECT_EQ(repo_.list_credit_memos(f).size(), 2u);
  f.has_unapplied_balance = true;
  f.limit = 1;
  EXPECT_EQ(repo_.list_credit_memos(f).size(), 1u);
  f.limit.reset();
  f.has_unapplied_balance = false;
  // Setting has_unapplied_balance to false applies no filter: all four memos come back, not only
  // those with nothing left.
  EXPECT_EQ(repo_.list_credit_memos(f).size(), 4u);

  // Stored reasons are read ignoring case, so the mixed-case text still maps to the enum.
  exec("UPDATE ar_credit_memos SET reason = 'Pricing_Error' WHERE id = '" + open.id.to_string() +
       "'");
  EXPECT_EQ(repo_.get_credit_memo(open.id)->reason, core::CreditMemoReason::kPricingError);
  // A leading space is not trimmed, and the read fails with an error naming the column and the
  // stored text.
  exec("UPDATE ar_credit_memos SET status = ' open' WHERE id = '" + open.id.to_string() + "'");
  EXPECT_EQ(error_text([&] { repo_.get_credit_memo(open.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_receivable::CreditMemoStatus for credit_memo.status: "
            "' open' - Matching variant not found");
}

TEST_F(AccountsReceivableTest, DunningAndCollections) {
  const auto c = customer();
  // The dunning query compares against the database's current time, so due dates here come from
  // the real clock, not the fixture's.
  const base::Timestamp real_now = base::default_clock().now();
  const auto past_due = invoice(c, "50");
  set_invoice(past_due, "due_date", datetime_to_rfc3339(*real_now.checked_add_seconds(-3 * kDay)));
  const auto today = invoice(c, "50");
  set_invoice(today, "due_date", datetime_to_rfc3339(real_now));
  const auto settled = invoice(c, "50");
  set_invoice(settled, "due_date", datetime_to_rfc3339(*real_now.checked_add_seconds(-3 * kDay)));
  // This invoice is past due but owes nothing, so it must never be picked for dunning.
  set_invoice(settled, "balance_due", "0");
  // A NULL dunning count still leaves the invoice eligible, and recording a letter counts it from
  // NULL to 1.
  exec("UPDATE invoices SET dunning_count = NULL WHERE id = '" + past_due.to_string() + "'");

  // Only the invoice three days late qualifies; the one due now is not yet past due.
  auto due = repo_.get_invoices_for_dunning();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, past_due);

  auto a = repo_.record_dunning(past_due, core::DunningLetterType::kReminder2, "ann");
  EXPECT_EQ(a.activity_type, core::CollectionActivityType::kDunningLetterSent);
  EXPECT_EQ(a.dunning_letter_type, core::DunningLetterType::kReminder2);
  // The note text is built from the letter type's stored name.
  EXPECT_EQ(a.notes, "Sent reminder_2 dunning letter");
  EXPECT_EQ(a.customer_id, c);
  EXPECT_EQ(invoice_field(past_due, "dunning_count"), "1");
  EXPECT_EQ(invoice_field(past_due, "collection_status"), "reminder_2_sent");
  // last_dunning_date is stored in SQL datetime form with a space, not as RFC 3339.
  EXPECT_TRUE(matches_form(invoice_field(past_due, "last_dunning_date"),
                               R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"));
  // A letter just sent excludes the invoice; backdating it by eight days makes it eligible again.
  EXPECT_TRUE(repo_.get_invoices_for_dunning().empty());
  exec("UPDATE invoices SET last_dunning_date = datetime('now', '-8 days')");
  EXPECT_EQ(repo_.get_invoices_for_dunning().size(), 1u);

  // A demand letter moves the invoice into collections, and no user is required.
  repo_.record_dunning(today, core::DunningLetterType::kDemandLetter, std::nullopt);
  EXPECT_EQ(invoice_field(today, "collection_status"), "in_collections");
  EXPECT_EQ(invoice_field(settled, "dunning_count"), "0");

  const auto before = rows("ar_collection_activities");
  EXPECT_EQ(error_text([&] {
              repo_.record_dunning(base::Uuid::new_v4(), core::DunningLetterType::kReminder1, {});
            }),
            "Record not found");
  // The failed call left no activity row behind.
  EXPECT_EQ(rows("ar_collection_activities"), before);

  core::CreateCollectionActivity note;
  note.invoice_id = settled;
  // The promise amount is stored as given, even when negative.
  note.promise_to_pay_amount = dec("-5");
  // Advancing the clock makes this activity the newest, so it sorts first.
  clock_.advance_seconds(60);
  auto newest = repo_.create_collection_activity(note);
  EXPECT_EQ(newest.activity_type, core::CollectionActivityType::kNote);
  core::CollectionActivityFilter f;
  // An offset works without a limit: one of the three activities is skipped.
  f.offset = 1;
  EXPECT_EQ(repo_.list_collection_activities(f).size(), 2u);
  f.limit = 1;
  f.offset.reset();
  auto first = repo_.list_collection_activities(f);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, newest.id);
  EXPECT_EQ(first[0].promise_to_pay_amount, dec("-5"));

  // An unknown invoice raises no error here.
  repo_.set_collection_status(base::Uuid::new_v4(), core::CollectionStatus::kPaymentPlan);
  // An empty letter type cannot be read back, so listing fails.
  exec("UPDATE ar_collection_activities SET dunning_letter_type = '' WHERE id = '" +
       a.id.to_string() + "'");
  EXPECT_TRUE(error_text([&] { repo_.list_collection_activities({}); })
                  .find("DunningLetterType for collection_activity.dunning_letter_type: '' - "
                        "Matching variant not found") != std::string::npos);
}

TEST_F(AccountsReceivableTest, RepeatedGeneratedNumbersAreDrawnAgain) {
  const auto c = customer();
  // The helper takes the number column, the expected form, the conflict text and a callback that
  // creates one record and returns its number.
  testing::expect_repeated_number_drawn_again(
      "ar_write_offs.write_off_number", "WO-20250301-[0-9A-F]{6}",
      "Conflict: UNIQUE constraint failed: ar_write_offs.write_off_number", [&] {
        core::CreateWriteOff in;
        in.invoice_id = invoice(c, "75", -5 * kDay, "overdue");
        in.amount = dec("75");
        return repo_.create_write_off(in).write_off_number;
      });
  // The refused write-off undid the invoice's change with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE status = 'written_off'"), 2);
  testing::expect_repeated_number_drawn_again(
      "ar_credit_memos.credit_memo_number", "CM-20250301-[0-9A-F]{6}",
      "Conflict: UNIQUE constraint failed: ar_credit_memos.credit_memo_number",
      [&] { return memo(c, "5").credit_memo_number; });
}

TEST_F(AccountsReceivableTest, WriteOffsAndReversals) {
  const auto c = customer();
  const auto inv = invoice(c, "75", -5 * kDay, "overdue");
  core::CreateWriteOff in;
  in.invoice_id = inv;
  in.amount = dec("75");
  in.approved_by = "cfo";
  // Writing off sets both statuses to written_off but leaves the balance of 75 in place.
  auto w = repo_.create_write_off(in);
  EXPECT_TRUE(matches_form(w.write_off_number, "WO-20250301-[0-9A-F]{6}"));
  EXPECT_EQ(w.customer_id, c);
  EXPECT_EQ(invoice_field(inv, "status"), "written_off");
  EXPECT_EQ(invoice_field(inv, "collection_status"), "written_off");
  EXPECT_EQ(invoice_field(inv, "balance_due"), "75");
  // With an approver given, approval and creation are both stamped at the write-off date; without
  // one, approved_at stays empty.
  EXPECT_EQ(text("SELECT approved_at = write_off_date AND created_at = write_off_date FROM "
                 "ar_write_offs"),
            "1");
  // A second write-off of the same invoice is a conflict, and an unknown invoice is not found;
  // neither stores a row.
  EXPECT_EQ(error_text([&] { repo_.create_write_off(in); }),
            "Conflict: Invoice not found or already written off");
  in.invoice_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { repo_.create_write_off(in); }), "Record not found");
  EXPECT_EQ(rows("ar_write_offs"), 1);

  // Reversal stamps the fixture time, puts the invoice back to overdue and clears its collection
  // status.
  auto back = repo_.reverse_write_off(w.id);
  EXPECT_EQ(back.reversed_at, clock_.now());
  EXPECT_EQ(invoice_field(inv, "status"), "overdue");
  EXPECT_EQ(invoice_field(inv, "collection_status"), "none");
  EXPECT_EQ(error_text([&] { repo_.reverse_write_off(w.id); }),
            "Validation error: Write-off already reversed");
  EXPECT_EQ(error_text([&] { repo_.reverse_write_off(base::Uuid::new_v4()); }),
            "Record not found");

  // Paid invoices and zero amounts are written off as asked.
  const auto paid = invoice(c, "10", 10 * kDay, "paid");
  core::CreateWriteOff zero;
  zero.invoice_id = paid;
  zero.amount = dec("0");
  // The later clock makes this write-off the newest, so it comes first when the list is limited to
  // one.
  clock_.advance_seconds(60);
  auto z = repo_.create_write_off(zero);
  EXPECT_EQ(invoice_field(paid, "status"), "written_off");
  EXPECT_EQ(repo_.get_write_off(z.id)->amount, dec("0"));
  EXPECT_FALSE(repo_.get_write_off(z.id)->approved_at);
  EXPECT_FALSE(repo_.get_write_off(base::Uuid::new_v4()));

  core::WriteOffFilter f;
  // Reversed write-offs are left out unless include_reversed is set.
  EXPECT_EQ(repo_.list_write_offs(f).size(), 1u);
  f.include_reversed = true;
  EXPECT_EQ(repo_.list_write_offs(f).size(), 2u);
  f.limit = 1;
  EXPECT_EQ(repo_.list_write_offs(f)[0].id, z.id);
  exec("UPDATE ar_write_offs SET reason = 'Bankruptcy'");
  EXPECT_EQ(repo_.get_write_off(z.id)->reason, core::WriteOffReason::kBankruptcy);
  // A trailing space is not trimmed, and the read fails.
  exec("UPDATE ar_write_offs SET reason = 'bankruptcy '");
  EXPECT_EQ(error_text([&] { repo_.get_write_off(z.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::accounts_receivable::WriteOffReason for write_off.reason: "
            "'bankruptcy ' - Matching variant not found");
}

TEST_F(AccountsReceivableTest, AgingBucketsAndDetail) {
  const auto a = customer("Ann", " Lee");
  const auto b = customer();
  const auto ghost = base::Uuid::new_v4();  // invoices without a customers row
  // Due now falls in current; one second late up to exactly thirty days falls in 1-30; one second
  // more moves into the next bucket.
  const std::vector<std::pair<int64_t, const char*>> dues = {
      {0, "1"}, {-1, "2"}, {-30 * kDay, "4"}, {-30 * kDay - 1, "8"}, {-60 * kDay - 1, "16"},
      {-90 * kDay - 1, "32"}};
  for (const auto& [offset, amount] : dues) invoice(a, amount, offset);
  // Paid, written-off and zero-balance invoices never count toward aging.
  invoice(a, "1000", -1, "paid");
  invoice(a, "1000", -1, "written_off");
  const auto zero = invoice(a, "9", -1);
  set_invoice(zero, "balance_due", "0");
  // The draft invoice still counts: b's 63 lands in 1-30 next to a's 2 and 4, making 69.
  invoice(b, "63", -5 * kDay, "draft");
  // Due now, so the ghost's 63 joins a's 1 in current: 64.
  invoice(ghost, "63", 0);

  auto s = repo_.get_aging_summary();
  EXPECT_EQ(s.as_of, clock_.now());
  EXPECT_EQ(s.current, dec("64"));
  EXPECT_EQ(s.days_1_30, dec("69"));
  EXPECT_EQ(s.days_31_60, dec("8"));
  EXPECT_EQ(s.days_61_90, dec("16"));
  EXPECT_EQ(s.days_over_90, dec("32"));
  // 64 + 69 + 8 + 16 + 32 = 189.
  EXPECT_EQ(s.total, dec("189"));
  EXPECT_EQ(repo_.get_total_receivable(), s.total);

  auto mine = repo_.get_aging_by_customer(a);
  ASSERT_TRUE(mine);
  // First and last names are joined with one space, and the stored leading space of " Lee" is
  // kept.
  EXPECT_EQ(mine->customer_name, "Ann  Lee");
  // Six counted invoices totalling 1 + 2 + 4 + 8 + 16 + 32 = 63; oldest_invoice_date is the
  // fixture time because every invoice was created then.
  EXPECT_EQ(mine->invoice_count, 6);
  EXPECT_EQ(mine->total_outstanding, dec("63"));
  EXPECT_EQ(mine->oldest_invoice_date, clock_.now());
  // Without a customers row the ghost has no customer aging.
  EXPECT_FALSE(repo_.get_aging_by_customer(ghost));

  // Three customers owing 63 each: ties in id order.
  auto detail = repo_.get_aging_detail({});
  ASSERT_EQ(detail.size(), 3u);
  for (size_t i = 1; i < detail.size(); ++i) {
    EXPECT_LT(detail[i - 1].customer_id.to_string(), detail[i].customer_id.to_string());
  }
  for (const auto& row : detail) {
    if (row.customer_id == ghost) {
      EXPECT_FALSE(row.customer_name);
    }
  }
  // Raising b to 63.5 puts it first, so rows sort by balance, highest first, and ties fall back to
  // id order.
  invoice(b, "0.5", -5 * kDay);
  detail = repo_.get_aging_detail({});
  EXPECT_EQ(detail[0].customer_id, b);

  core::ArAgingFilter f;
  f.overdue_only = true;
  // a and b have past-due invoices; the ghost's single invoice is due now, not overdue.
  EXPECT_EQ(repo_.get_aging_detail(f).size(), 2u);
  f = {};
  f.bucket = core::AgingBucket::kDays61To90;
  ASSERT_EQ(repo_.get_aging_detail(f).size(), 1u);
  EXPECT_EQ(repo_.get_aging_detail(f)[0].customer_id, a);
  f = {};
  // Only b's 63.5 reaches the minimum.
  f.min_balance = dec("63.5");
  EXPECT_EQ(repo_.get_aging_detail(f).size(), 1u);
  f = {};
  f.offset = 1;
  f.limit = 1;
  EXPECT_EQ(repo_.get_aging_detail(f).size(), 1u);
  f.offset = 3;
  // Three customers, so an offset of 3 leaves nothing.
  EXPECT_TRUE(repo_.get_aging_detail(f).empty());
  f = {};
  f.limit = 0;
  EXPECT_TRUE(repo_.get_aging_detail(f).empty());
  f = {};
  f.customer_id = b;
  EXPECT_EQ(repo_.get_aging_detail(f).size(), 1u);
}

TEST_F(AccountsReceivableTest, StatementsAndSummaries) {
  const auto c = customer();
  const auto old = invoice(c, "500");
  // Moves the 500 invoice back before the thirty-day statement period, so it adds no line yet
  // still counts in the closing balance.
  exec("UPDATE invoices SET created_at = '2025-01-01T00:00:00+00:00'");
  clock_.advance_seconds(kDay);
  const auto inv = invoice(c, "100");
  // A payment applied before the invoice it pays was created comes first.
  clock_.advance_seconds(-3600);
  // Applied an hour before inv was created, so the payment line sorts first.
  apply(payment("30"), {{inv, "30"}});
  clock_.advance_seconds(7200);
  const auto inv2 = invoice(c, "20");
  (void)old;

  core::StatementRequest r;
  r.customer_id = c;
  auto s = repo_.get_customer_statement(r);
  EXPECT_EQ(s.customer_name, "Ada Byron");
  EXPECT_EQ(s.period_end, clock_.now());
  EXPECT_EQ(s.period_start, *clock_.now().checked_add_seconds(-30 * kDay));
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0].kind, core::StatementLineKind::kPayment);
  EXPECT_EQ(s.lines[0].description, "Payment");
  EXPECT_EQ(s.lines[0].reference.size(), 8u);
  // The running balance starts at the opening 0: -30, then +100 gives 70, then +20 gives 90.
  EXPECT_EQ(s.lines[0].balance, dec("-30"));
  EXPECT_EQ(s.lines[1].reference, text("SELECT invoice_number FROM invoices WHERE id = '" +
                                       inv.to_string() + "'"));
  EXPECT_EQ(s.lines[1].balance, dec("70"));
  EXPECT_EQ(s.lines[2].balance, dec("90"));
  EXPECT_EQ(s.total_charges, dec("120"));
  EXPECT_EQ(s.total_payments, dec("30"));
  EXPECT_EQ(s.opening_balance, dec("0"));
  // 500 + 100 + 20 - 30 = 590.
  EXPECT_EQ(s.closing_balance, dec("590"));
  EXPECT_EQ(s.aging.invoice_count, 3);
  (void)inv2;
  r.customer_id = base::Uuid::new_v4();
  // A statement for an unknown customer is not found.
  EXPECT_EQ(error_text([&] { repo_.get_customer_statement(r); }), "Record not found");

  auto sums = repo_.get_customer_receivable_summaries({c, base::Uuid::new_v4(), customer()});
  // The unknown id is dropped; the new customer with no invoices still gets a zero row, and rows
  // follow the input order.
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0].total_outstanding, dec("590"));
  EXPECT_EQ(sums[0].customer_name, "Ada Byron");
  EXPECT_EQ(sums[1].total_outstanding, dec("0"));
}

TEST_F(AccountsReceivableTest, DaysSalesOutstanding) {
  const auto c = customer();
  // With no invoices the result is zero.
  EXPECT_EQ(repo_.get_dso(30), dec("0"));
  const auto a = invoice(c, "1000");
  const auto b = invoice(c, "1000", 0, "paid");
  // The sales window is the database's own clock.
  exec("UPDATE invoices SET created_at = '" + datetime_to_rfc3339(base::default_clock().now()) +
       "'");
  // 1000 outstanding over 2000 of sales, times 30 days, gives 15; a zero or negative window gives
  // 0.
  EXPECT_EQ(repo_.get_dso(30), dec("15"));
  EXPECT_EQ(repo_.get_dso(-5), dec("0"));
  EXPECT_EQ(repo_.get_dso(0), dec("0"));
  set_invoice(b, "total", "2000");
  // Python: Decimal(1000) / Decimal(3000) * 30 == Decimal('9.999999999999999999999999999')
  EXPECT_EQ(repo_.get_dso(30).to_string(), "9.999999999999999999999999999");
  (void)a;

  const auto paid = invoice(c, "10", 0, "sent");
  set_invoice(paid, "invoice_date", "2025-03-01T00:00:00Z");
  auto p = apply(payment("10"), {{paid, "10"}});
  // Invoice dated Mar 1 00:00, paid Mar 11 14:24: 10.6 days, reported as 10, so part days are
  // dropped.
  exec("UPDATE ar_payment_applications SET applied_date = '2025-03-11T14:24:00Z'");
  EXPECT_EQ(repo_.get_average_days_to_pay(c), 10);
  // A customer with no applied payments has no average.
  EXPECT_FALSE(repo_.get_average_days_to_pay(customer()));
}

}  // namespace
}  // namespace veltrane::db
