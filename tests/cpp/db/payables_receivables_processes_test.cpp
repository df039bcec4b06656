// Several processes on one store file: what is paid and owed stays exact, whoever writes.
#include <fstream>
#include <string>
#include <vector>

#include "db/repo_support.h"
#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/general_ledger.h"
#include "db/repos/invoices.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using base::Decimal;

// Return code for a child whose write was refused with the expected message. It must differ from
// kProcessDone and kProcessFault, because OneDocumentOnePosting counts each code separately.
constexpr int kRefused = 1;

class PayablesReceivablesProcessesTest : public StoreFileTest {
 protected:
  // Runs sql on a pooled connection and returns the first column of every row as text, in step
  // order. An empty result gives an empty vector.
  std::vector<std::string> column(const std::string& sql) {
    auto conn = get_pooled_connection(*db_);
    auto st = conn->prepare(sql);
    std::vector<std::string> out;
    while (st.step()) out.emplace_back(st.column_text(0));
    return out;
  }
  // Parses each value of that first column as a Decimal and adds them to a default-constructed
  // total, so no rows give that default.
  Decimal sum(const std::string& sql) {
    Decimal total;
    for (const auto& t : column(sql)) total += dec(t.c_str());
    return total;
  }
  // What a child accepted, handed back through a file of its own.
  void report(int child, const Decimal& accepted) {
    std::ofstream(dir_ + "/accepted." + std::to_string(child)) << accepted.to_string();
  }
  // Adds up the totals children wrote through report. A missing or empty file counts as 0, so a
  // child that returned before reporting adds nothing.
  Decimal reported(int children) {
    Decimal total;
    for (int i = 0; i < children; ++i) {
      std::string text;
      std::ifstream(dir_ + "/accepted." + std::to_string(i)) >> text;
      total += dec(text.empty() ? "0" : text.c_str());
    }
    return total;
  }
  // Gives kRefused when the error text contains expected anywhere, and kProcessFault for any other
  // message.
  static int refused_or_fault(const core::CommerceError& e, const char* expected) {
    return e.text().find(expected) != std::string::npos ? kRefused : kProcessFault;
  }
};

// Two approved bills of 100 each. Four children each try twelve 15.50 payments, split 7.75 and
// 7.75 over the bills, which is far more than the 200 both bills can take. Each child also voids
// some of the payments it made.
TEST_F(PayablesReceivablesProcessesTest, SupplierPaymentsNeverOverAllocate) {
  AccountsPayableRepository ap(db_->pool_handle());
  const auto supplier = base::Uuid::new_v4();
  std::vector<base::Uuid> bills;
  for (int i = 0; i < 2; ++i) {
    core::CreateBill in;
    in.supplier_id = supplier;
    in.due_date = ts("2030-01-01T00:00:00Z");
    in.items.push_back({"Parts", std::nullopt, dec("1"), dec("100"), std::nullopt, std::nullopt});
    bills.push_back(ap.approve_bill(ap.create_bill(in).id).id);
  }
  auto codes = in_processes(4, [&](SqliteDatabase& db, int child) {
    AccountsPayableRepository repo(db.pool_handle());
    for (int k = 0; k < 12; ++k) {
      core::CreateBillPayment p;
      p.supplier_id = supplier;
      p.amount = dec("15.50");
      // For even children both halves land on bills[k % 2]. For odd children they fall on
      // different bills.
      p.allocations = {{bills[k % 2], dec("7.75")}, {bills[(k + child) % 2], dec("7.75")}};
      try {
        auto made = repo.create_payment(p);
        // Voids the payment when k % 5 matches, e.g. k = 0, 5 and 10 for child 0. Its allocations
        // then stop counting, as the live-allocation sum below shows.
        if (k % 5 == child % 5) repo.void_payment(made.id);
      } catch (const core::CommerceError& e) {
        // Only the over-allocation refusal is expected. Any other error ends the child with
        // kProcessFault.
        if (refused_or_fault(e, "Allocation amount exceeds bill amount due") != kRefused) {
          return kProcessFault;
        }
      }
    }
    return kProcessDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kProcessDone));
  for (const auto& id : bills) {
    const std::string where = "a.bill_id = '" + id.to_string() + "'";
    // Sums the allocations of payments that are neither voided nor failed. The bill's paid amount
    // must equal this exactly, whichever child wrote.
    const Decimal live = sum(
        "SELECT a.amount FROM ap_payment_allocations a JOIN ap_payments p ON p.id = a.payment_id "
        "WHERE p.status NOT IN ('voided', 'failed') AND " + where);
    auto bill = *ap.get_bill(id);
    EXPECT_EQ(bill.amount_paid, live);
    EXPECT_LE(bill.amount_paid, dec("100"));
    EXPECT_EQ(bill.amount_due, dec("100") - live);
    // Each bill must have kept some payment. Its status follows the live total: exactly 100 is
    // kPaid, anything less is kPartiallyPaid.
    EXPECT_GT(bill.amount_paid, dec("0"));
    EXPECT_EQ(bill.status, live == dec("100") ? core::BillStatus::kPaid
                                              : core::BillStatus::kPartiallyPaid);
  }
}

// Six children share two 300.00 invoices. Children 0 and 1 record billing payments, 2 and 3 apply
// two shared 45.00 payments, and 4 and 5 apply two 45.00 credit memos. Each child makes ten tries
// of 10.00.
TEST_F(PayablesReceivablesProcessesTest, EveryRecordedInvoicePaymentIsKept) {
  InvoiceRepository invoices(db_->pool_handle());
  AccountsReceivableRepository ar(db_->pool_handle());
  const auto customer = base::Uuid::new_v4();
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 2; ++i) {
    core::CreateInvoice in;
    in.customer_id = customer;
    core::CreateInvoiceItem item;
    item.description = "Service";
    item.quantity = dec("1");
    item.unit_price = dec("300.00");
    in.items.push_back(item);
    ids.push_back(invoices.create(in).id);
  }
  // Payments and memos for the applying children, each with room for a few applications.
  std::vector<base::Uuid> payments, memos;
  {
    auto conn = get_pooled_connection(*db_);
    for (int i = 0; i < 2; ++i) {
      payments.push_back(base::Uuid::new_v4());
      execute(*conn,
              "INSERT INTO payments (id, payment_number, amount, created_at, updated_at) VALUES "
              "(?1, ?1, '45.00', 'x', 'x')",
              {payments.back().to_string()});
    }
  }
  for (int i = 0; i < 2; ++i) {
    core::CreateCreditMemo m;
    m.customer_id = customer;
    m.amount = dec("45.00");
    memos.push_back(ar.create_credit_memo(m).id);
  }
  constexpr int kChildren = 6;
  auto codes = in_processes(kChildren, [&](SqliteDatabase& db, int child) {
    InvoiceRepository billing(db.pool_handle());
    AccountsReceivableRepository repo(db.pool_handle());
    Decimal accepted;
    for (int k = 0; k < 10; ++k) {
      // (k + child) % 2 gives each child five tries per invoice. Each invoice therefore receives
      // at most thirty tries of 10.00, exactly its 300.00, so no try is refused for lack of
      // invoice balance.
      const auto& invoice = ids[(k + child) % 2];
      try {
        if (child < 2) {
          billing.record_payment(invoice, {dec("10.00"), {}, {}, {}});
          accepted += dec("10.00");
        } else if (child < 4) {
          // Both applying children draw on the same two payments.
          repo.apply_payment({payments[k % 2], {{invoice, dec("10.00")}}});
          accepted += dec("10.00");
        } else {
          // The memos follow the same arithmetic: four of the ten tries on each memo fit into its
          // 45.00.
          repo.apply_credit_memo(memos[k % 2], invoice, dec("10.00"));
          accepted += dec("10.00");
        }
      } catch (const core::CommerceError& e) {
        // Billing payments are never refused here; applications only once their payment
        // or memo is used up.
        if (child < 2) return kProcessFault;
        const char* expected = child < 4 ? "exceeds unapplied payment amount"
                                         : "Amount exceeds unapplied balance";
        if (refused_or_fault(e, expected) != kRefused) return kProcessFault;
      }
    }
    // Written only after all ten tries, so a child that returned kProcessFault leaves no file.
    report(child, accepted);
    return kProcessDone;
  });
  EXPECT_EQ(codes, std::vector<int>(kChildren, kProcessDone));
  Decimal paid;
  for (const auto& id : ids) {
    auto inv = *invoices.get(id);
    // balance_due must still equal total minus amount_paid after writes from all three kinds of
    // child.
    EXPECT_EQ(inv.balance_due, inv.total - inv.amount_paid);
    paid += inv.amount_paid;
  }
  // 2 x 10 x 10.00 billing payments, and 40.00 of each 45.00 payment and memo.
  EXPECT_EQ(paid, reported(kChildren));
  EXPECT_EQ(paid, dec("360.00"));
  for (const auto& p : payments) {
    // The application rows themselves, not only the invoice totals, must hold exactly 40.00 per
    // payment.
    EXPECT_EQ(sum("SELECT applied_amount FROM ar_payment_applications WHERE payment_id = '" +
                  p.to_string() + "'"),
              dec("40.00"));
  }
  for (const auto& m : memos) {
    auto memo = *ar.get_credit_memo(m);
    EXPECT_EQ(memo.applied_amount, dec("40.00"));
    EXPECT_EQ(memo.applied_amount + memo.unapplied_amount, memo.amount);
    EXPECT_EQ(sum("SELECT applied_amount FROM ar_credit_memo_applications WHERE "
                  "credit_memo_id = '" + m.to_string() + "'"),
              memo.applied_amount);
  }
}

// Four children race to auto-post one bill. Exactly one must post and the other three must be
// refused, leaving a single journal entry.
TEST_F(PayablesReceivablesProcessesTest, OneDocumentOnePosting) {
  // The bill is dated and posted on the clock's day, which the open period must hold whatever
  // the day the test runs.
  const base::FixedClock clock(ts("2025-03-01T10:00:00Z"));
  GeneralLedgerRepository gl(db_->pool_handle(), clock);
  gl.initialize_chart_of_accounts();
  core::CreateGlPeriod period{"Open", 2025, 1, base::parse_date("2000-01-01"),
                              base::parse_date("2099-12-31")};
  gl.open_period(gl.create_period(period).id);
  // Looks up an account by number in the chart just initialized. The dereference assumes that
  // number exists.
  auto id = [&](const char* number) { return gl.get_account_by_number(number)->id; };
  core::CreateAutoPostingConfig c;
  c.config_name = "auto";
  c.cash_account_id = id("1010");
  c.accounts_receivable_account_id = id("1100");
  c.inventory_account_id = id("1200");
  c.accounts_payable_account_id = id("2010");
  c.sales_revenue_account_id = id("4010");
  c.cogs_account_id = id("5010");
  gl.set_auto_posting_config(c);
  AccountsPayableRepository ap(db_->pool_handle(), clock);
  core::CreateBill in;
  in.supplier_id = base::Uuid::new_v4();
  in.due_date = ts("2030-01-01T00:00:00Z");
  in.items.push_back({"Parts", std::nullopt, dec("2"), dec("10.125"), dec("7.5"), std::nullopt});
  const auto bill = ap.create_bill(in).id;

  auto codes = in_processes(4, [&](SqliteDatabase& db, int) {
    GeneralLedgerRepository repo(db.pool_handle(), clock);
    try {
      // A returned entry whose status is not kPosted counts as a fault, as does any error other
      // than the duplicate refusal.
      return repo.auto_post_bill(bill).status == core::JournalEntryStatus::kPosted ? kProcessDone
                                                                                   : kProcessFault;
    } catch (const core::CommerceError& e) {
      return refused_or_fault(e, "Journal entry already exists for bill");
    }
  });
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kProcessDone), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kRefused), 3);
  auto conn = get_pooled_connection(*db_);
  EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM gl_journal_entries", {}), 1);
  // 2 x 10.125 = 20.25, and 20.25 raised by 7.5 percent is 21.76875, expected here to four places
  // as 21.7688. abs() keeps the check independent of the sign the payable balance is kept in.
  EXPECT_EQ(gl.get_account_balance(id("2010"))->abs(), dec("21.7688"));
}

}  // namespace
}  // namespace veltrane::db
