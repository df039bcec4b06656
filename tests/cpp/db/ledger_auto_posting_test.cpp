/*
 * Checks that the ledger repository turns source documents into posted journal entries, and that
 * it refuses bad ones without writing. The fixture builds on LedgerTest's in-memory store with its
 * open March 2025 period, loads the default chart and installs an auto-posting configuration.
 * Documents go straight into their tables through raw SQL, with 'x' in columns the posting does
 * not read. Each test then calls one auto_post_* method and compares the returned entry, the error
 * text or the count of gl_journal_entries rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/repos/general_ledger.h"
#include "ledger_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::AccountType;
using core::JournalEntryStatus;

class AutoPostingTest : public LedgerTest {
 protected:
  // The chart must exist before configure(), because config() looks up accounts 1010, 1100, 1200,
  // 2010, 4010 and 5010 by number.
  AutoPostingTest() { repo_.initialize_chart_of_accounts(); }

  // With bad_debt false the bad debt expense account stays unset, which is how
  // RefusalsWriteNothing reaches the write-off refusal; true adds a new expense account 6900 for
  // it.
  void configure(bool bad_debt = true) {
    auto c = config("auto");
    if (bad_debt) c.bad_debt_expense_account_id = account("6900", AccountType::kExpense);
    repo_.set_auto_posting_config(c);
  }

  // The new id is placed, quoted, between the two halves, so callers end the first half with
  // "VALUES (" and start the second with ", ". Values are concatenated into the text, not bound.
  base::Uuid insert(const std::string& sql_before_id, const std::string& sql_after_id) {
    const auto id = base::Uuid::new_v4();
    exec(sql_before_id + "'" + id.to_string() + "'" + sql_after_id);
    return id;
  }

  // Each row gets a random invoice_number from hex(randomblob(8)); date and total are stored as
  // given, so tests can feed malformed values.
  base::Uuid invoice(const char* total, const char* date) {
    return insert("INSERT INTO invoices (id, invoice_number, customer_id, invoice_date, due_date, "
                  "total, created_at, updated_at) VALUES (",
                  ", hex(randomblob(8)), 'c', '" + std::string(date) + "', 'x', '" + total +
                      "', 'x', 'x')");
  }

  std::string number(const char* n) { return repo_.get_account_by_number(n)->account_number; }
};

TEST_F(AutoPostingTest, EachDocumentMakesOnePostedTwoLineEntry) {
  configure();
  // At -05:00, 23:30 on March 31 is already April 1 in UTC, yet the expected entry date is
  // 2025-03-31: the date is taken from the timestamp as written, and April has no period.
  const auto inv = invoice("125.50", "2025-03-31T23:30:00-05:00");
  const auto pay = insert(
      "INSERT INTO payments (id, payment_number, amount, paid_at, created_at, updated_at) VALUES (",
      ", 'P1', '40', NULL, '2025-03-02 08:00:00+00:00', 'x')");
  const auto bill = insert(
      "INSERT INTO ap_bills (id, bill_number, supplier_id, bill_date, due_date, total_amount, "
      "created_at, updated_at) VALUES (",
      ", 'B1', 's', '2025-03-03T10:00:00+00:00', 'x', '80.25', 'x', 'x')");
  const auto bill_pay = insert(
      "INSERT INTO ap_payments (id, payment_number, supplier_id, payment_date, amount, "
      "created_at, updated_at) VALUES (",
      ", 'A1', 's', '2025-03-04T00:00:00Z', '80.25', 'x', 'x')");
  const auto issue = insert(
      "INSERT INTO cost_transactions (id, sku, transaction_type, quantity, unit_cost, total_cost, "
      "created_at) VALUES (",
      ", 'S', 'issue', '1', '7', '7', '2025-03-05T00:00:00+00:00')");
  // This is the issue row except that 'Issue' is capitalised, and the expected lines are reversed
  // (Inventory debited, COGS credited), so only the exact value 'issue' is booked as an issue.
  const auto receipt = insert(
      "INSERT INTO cost_transactions (id, sku, transaction_type, quantity, unit_cost, total_cost, "
      "created_at) VALUES (",
      ", 'S', 'Issue', '1', '7', '7', '2025-03-05T00:00:00+00:00')");
  const auto write_off = insert(
      "INSERT INTO ar_write_offs (id, write_off_number, invoice_id, customer_id, amount, "
      "write_off_date, created_at) VALUES (",
      ", 'W1', '" + inv.to_string() + "', 'c', '9.99', '2025-03-30T09:15:00.123456+00:00', 'x')");

  struct Case {
    std::function<core::JournalEntry()> post;
    base::Uuid id;
    std::string type, description, date, lines;
  };
  const std::vector<Case> cases = {
      {[&] { return repo_.auto_post_invoice(inv); }, inv, "invoice", "Invoice ", "2025-03-31",
       "1100 D125.50 Accounts Receivable|4010 C125.50 Sales Revenue"},
      {[&] { return repo_.auto_post_payment(pay); }, pay, "payment", "Payment ", "2025-03-02",
       "1010 D40 Cash|1100 C40 Accounts Receivable"},
      {[&] { return repo_.auto_post_bill(bill); }, bill, "bill", "Bill ", "2025-03-03",
       "1200 D80.25 Inventory/Expense|2010 C80.25 Accounts Payable"},
      {[&] { return repo_.auto_post_bill_payment(bill_pay); }, bill_pay, "bill_payment",
       "Bill Payment ", "2025-03-04", "2010 D80.25 Accounts Payable|1010 C80.25 Cash"},
      {[&] { return repo_.auto_post_cost_transaction(issue); }, issue, "cost_transaction",
       "Inventory Cost ", "2025-03-05", "5010 D7 COGS|1200 C7 Inventory"},
      {[&] { return repo_.auto_post_cost_transaction(receipt); }, receipt, "cost_transaction",
       "Inventory Cost ", "2025-03-05", "1200 D7 Inventory|5010 C7 COGS"},
      {[&] { return repo_.auto_post_write_off(write_off); }, write_off, "write_off", "Write-off ",
       "2025-03-30", "6900 D9.99 Bad Debt Expense|1100 C9.99 Accounts Receivable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto e = c.post();
    EXPECT_EQ(e.status, JournalEntryStatus::kPosted);
    EXPECT_EQ(e.description, c.description + c.id.to_string());
    EXPECT_EQ(e.entry_date.to_string(), c.date);
    EXPECT_EQ(e.source_document_type, c.type);
    EXPECT_EQ(e.source_document_id, c.id);
    // On a wrong line count the ASSERT leaves the whole test, skipping later cases; it also guards
    // the lines[0] access below.
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(lines_text(e), c.lines);
    EXPECT_EQ(e.lines[0].line_number, 1);
  }
}

// A second post for the same invoice is refused with Conflict and adds no row. Once the first
// entry is voided the invoice posts again, and the voided row remains, giving two rows.
TEST_F(AutoPostingTest, OneLiveEntryPerDocument) {
  configure();
  const auto inv = invoice("10", "2025-03-10T00:00:00+00:00");
  const auto first = repo_.auto_post_invoice(inv);
  EXPECT_EQ(error_text([&] { repo_.auto_post_invoice(inv); }),
            "Conflict: Journal entry already exists for invoice " + inv.to_string());
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 1);
  // A voided entry no longer blocks a new posting.
  repo_.void_journal_entry(first.id);
  EXPECT_EQ(repo_.auto_post_invoice(inv).status, JournalEntryStatus::kPosted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 2);
}

// Each step depends on the configuration left by the one before: none, then one without a bad debt
// account, then a full one. Random ids meet the configuration errors first, so configuration is
// checked before the document is looked up; once it is complete they fail with Record not found.
TEST_F(AutoPostingTest, RefusalsWriteNothing) {
  const auto inv = invoice("10", "2025-03-10T00:00:00+00:00");
  EXPECT_EQ(error_text([&] { repo_.auto_post_bill(base::Uuid::new_v4()); }),
            "Validation error: Auto-posting not configured");
  configure(false);
  EXPECT_EQ(error_text([&] { repo_.auto_post_write_off(base::Uuid::new_v4()); }),
            "Validation error: Bad debt expense account not configured");
  configure();
  EXPECT_EQ(error_text([&] { repo_.auto_post_invoice(base::Uuid::new_v4()); }), "Record not found");

  const auto zero = invoice("0", "2025-03-10T00:00:00+00:00");
  EXPECT_EQ(error_text([&] { repo_.auto_post_invoice(zero); }),
            "Validation error: Each journal line must have either a positive debit or a positive "
            "credit");
  // No period holds April: nothing, not even a draft, is left.
  const auto april = invoice("10", "2025-04-01T00:00:00+00:00");
  EXPECT_FALSE(error_text([&] { repo_.auto_post_invoice(april); }).empty());
  // A date with no time and a time with a space separator are both rejected, and the message
  // carries the raw stored value.
  for (const char* bad : {"2025-03-10", "2025-03-10 22:00:00"}) {
    const auto undated = invoice("10", bad);
    EXPECT_TRUE(error_text([&] { repo_.auto_post_invoice(undated); })
                    .starts_with(std::string("Database error: invalid invoice_date ") + bad + ": "))
        << bad;
  }
  // A date-only write_off_date fails as a conversion error, not as an invalid date.
  const auto w = insert(
      "INSERT INTO ar_write_offs (id, write_off_number, invoice_id, customer_id, amount, "
      "write_off_date, created_at) VALUES (",
      ", 'W1', '" + inv.to_string() + "', 'c', '1', '2025-03-30', 'x')");
  EXPECT_TRUE(error_text([&] { repo_.auto_post_write_off(w); })
                  .starts_with("Database error: Conversion error from type Text at index: 1"));
  exec("UPDATE invoices SET total = 'ten' WHERE id = '" + inv.to_string() + "'");
  EXPECT_TRUE(error_text([&] { repo_.auto_post_invoice(inv); })
                  .starts_with("Database error: Conversion error from type Text at index: 0"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
}

}  // namespace
}  // namespace veltrane::db
