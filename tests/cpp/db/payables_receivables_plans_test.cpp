// The statements of the payables and receivables writes (and the ledger postings of their
// documents) are caught as they run, and none may walk a whole table.
#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/general_ledger.h"
#include "db/repos/invoices.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Collects the distinct SQL text of every statement run on the traced connections, then asks
// SQLite for each one's query plan.
class PayablesReceivablesPlansTest : public StoreTest {
 protected:
  AccountsPayableRepository ap_{db_.pool_handle(), clock_};
  AccountsReceivableRepository ar_{db_.pool_handle(), clock_};
  InvoiceRepository invoices_{db_.pool_handle(), clock_};
  GeneralLedgerRepository gl_{db_.pool_handle(), clock_};
  // A set, so a statement run many times is planned once.
  std::set<std::string> seen_;

  void SetUp() override {
    // Both connections are held at once so two separate pooled connections receive the trace hook
    // for the rest of the test.
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) {
      sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &PayablesReceivablesPlansTest::on_statement,
                       this);
    }
  }
  void TearDown() override {
    // Removes the hooks so pooled connections stop calling into this fixture once it is gone.
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) sqlite3_trace_v2(handle, 0, nullptr, nullptr);
  }
  // With SQLITE_TRACE_STMT the second pointer is the prepared statement; sqlite3_sql gives its
  // text as prepared, with parameters unexpanded, so repeated runs collapse to one entry. The
  // return value is ignored for statement traces; 0 is the conventional value.
  static int on_statement(unsigned, void* self, void* statement, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
      static_cast<PayablesReceivablesPlansTest*>(self)->seen_.insert(sql);
    }
    return 0;
  }
  // Column 3 of EXPLAIN QUERY PLAN output is the detail text, one row per plan step.
  std::string plan(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) out += std::string(st.column_text(3)) + "\n";
    return out;
  }
};

TEST_F(PayablesReceivablesPlansTest, WritesSearchTheirIndexes) {
  gl_.initialize_chart_of_accounts();
  gl_.open_period(gl_.create_period({"March", 2025, 3, base::parse_date("2025-03-01"),
                                     base::parse_date("2025-03-31")})
                      .id);
  auto account = [&](const char* n) { return gl_.get_account_by_number(n)->id; };
  core::CreateAutoPostingConfig config;
  config.config_name = "auto";
  config.cash_account_id = account("1010");
  config.accounts_receivable_account_id = account("1100");
  config.inventory_account_id = account("1200");
  config.accounts_payable_account_id = account("2010");
  config.sales_revenue_account_id = account("4010");
  config.cogs_account_id = account("5010");
  gl_.set_auto_posting_config(config);
  const auto supplier = base::Uuid::new_v4();
  const auto customer = base::Uuid::new_v4();
  exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" +
       customer.to_string() + "', 'c@example.com', 'C', 'D')");
  const auto payment = base::Uuid::new_v4();
  exec("INSERT INTO payments (id, payment_number, amount, created_at, updated_at) VALUES ('" +
       payment.to_string() + "', 'P', '50', 'x', 'x')");

  // Drops statements from the setup above so only the operations below are checked.
  seen_.clear();
  core::CreateBill bill;
  bill.supplier_id = supplier;
  bill.due_date = ts("2025-04-01T00:00:00Z");
  bill.items.push_back({"Parts", std::nullopt, dec("1"), dec("100"), std::nullopt, std::nullopt});
  const auto b = ap_.approve_bill(ap_.create_bill(bill).id);
  const auto line = ap_.add_bill_item(b.id, {"More", {}, dec("1"), dec("1"), {}, {}});
  ap_.delete_bill_item(line.id);
  core::CreateBillPayment pay;
  pay.supplier_id = supplier;
  pay.amount = dec("40");
  pay.allocations = {{b.id, dec("40")}};
  const auto p = ap_.create_payment(pay);
  ap_.get_payments_for_bill(b.id);
  ap_.void_payment(p.id);
  ap_.create_payment_run({{b.id}, ts("2025-03-05T00:00:00Z")});
  gl_.auto_post_bill(b.id);
  auto draft = ap_.create_bill(bill);
  ap_.delete_bill(draft.id);

  core::CreateInvoice inv;
  inv.customer_id = customer;
  inv.items.push_back({});
  inv.items[0].description = "Work";
  inv.items[0].quantity = dec("1");
  inv.items[0].unit_price = dec("100");
  const auto invoice = invoices_.create(inv).id;
  auto applied = ar_.apply_payment({payment, {{invoice, dec("10")}}});
  ar_.delete_payment_application(applied[0].id);
  const auto memo = ar_.create_credit_memo({customer, std::nullopt, {}, dec("5"), std::nullopt});
  ar_.apply_credit_memo(memo.id, invoice, dec("5"));
  ar_.record_dunning(invoice, core::DunningLetterType::kReminder1, std::nullopt);
  const auto w = ar_.create_write_off({invoice, dec("85"), {}, std::nullopt, std::nullopt});
  ar_.reverse_write_off(w.id);

  size_t checked = 0;
  for (const std::string& sql : seen_) {
    if (sql.starts_with("BEGIN") || sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK") ||
        sql.starts_with("PRAGMA") || sql.starts_with("INSERT")) {
      continue;
    }
    const std::string p = plan(sql);
    // A plan step starting with SCAN reads a whole table, whereas SEARCH uses an index.
    EXPECT_EQ(p.find("SCAN "), std::string::npos) << sql << "\n" << p;
    ++checked;
  }
  // Guards against a trace that caught too few statements for the check to mean anything.
  EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace veltrane::db
