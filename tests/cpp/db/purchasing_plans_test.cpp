// The statements of the purchasing writes and single-record reads are caught as they run, and
// none may walk a whole table.
#include <sqlite3.h>

#include <set>
#include <string>

#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// While tracing is on, every statement prepared on the traced connections is recorded, and the
// test then asks SQLite for each one's query plan.
class PurchasingPlansTest : public StoreTest {
 protected:
  // Statements are kept as a set, so a statement that runs many times is planned only once.
  std::set<std::string> seen_;

  void SetUp() override { trace(true); }
  void TearDown() override { trace(false); }
  // Two connections are held at the same time so that two distinct handles are hooked. Passing a
  // mask of 0 with a null callback removes the hook before the fixture goes away.
  void trace(bool on) {
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) {
      if (on) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &PurchasingPlansTest::on_statement, this);
      } else {
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
      }
    }
  }
  // For SQLITE_TRACE_STMT, the statement argument is the prepared statement. sqlite3_sql gives its
  // text with unexpanded "?" parameters, so different bound values collapse into one entry. SQLite
  // ignores the return value.
  static int on_statement(unsigned, void* self, void* statement, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
      static_cast<PurchasingPlansTest*>(self)->seen_.insert(sql);
    }
    return 0;
  }
  std::string plan(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    // EXPLAIN QUERY PLAN yields one row per step, with the human-readable detail in column 3:
    // "SEARCH ..." for an index lookup and "SCAN ..." for a walk over a table.
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) out += std::string(st.column_text(3)) + "\n";
    return out;
  }
};

// Every repository call below runs with tracing on, so that its statements land in seen_.
TEST_F(PurchasingPlansTest, WritesSearchTheirIndexes) {
  PurchaseOrderRepository po(db_.pool_handle(), clock_);
  SupplierSkuRepository skus(db_.pool_handle(), clock_);
  PaymentObligationRepository obligations(db_.pool_handle(), clock_);
  PrepaymentRepository prepayments(db_.pool_handle(), clock_);
  VendorCreditRepository credits(db_.pool_handle(), clock_);
  VendorReturnRepository returns(db_.pool_handle(), clock_);

  const auto s = po.create_supplier({.name = "Acme"});
  po.update_supplier(s.id, {.email = "a@b.c"});
  po.get_supplier_by_code(s.supplier_code);
  core::CreatePurchaseOrder in{.supplier_id = s.id};
  in.items.push_back({.sku = "S", .name = "N", .quantity = dec("2"), .unit_cost = dec("1")});
  auto o = po.create(in);
  po.update(o.id, {.notes = "n"});
  po.get_by_number(o.po_number);
  auto line = po.add_item(o.id, in.items[0]);
  po.update_item(line.id, in.items[0]);
  po.remove_item(line.id);
  po.get_with_items(o.id);
  po.submit(o.id);
  po.approve(o.id, "ann");
  po.send(o.id);
  po.acknowledge(o.id, "R");
  core::ReceivePurchaseOrder r;
  r.lines.push_back({o.items[0].id, dec("2"), std::nullopt});
  po.receive(o.id, r);
  po.complete(o.id);
  po.get_batch({o.id});
  auto draft = po.create({.supplier_id = s.id});
  po.delete_batch_atomic({draft.id});
  po.delete_order(po.create({.supplier_id = s.id}).id);

  auto sku = skus.create({.product_id = base::Uuid::new_v4(), .supplier_id = s.id, .sku = "X"});
  skus.update(sku.id, {.unit_cost = dec("1")});
  skus.bulk_upsert(s.id, {{sku.product_id, "X", dec("2")}});
  skus.delete_sku(sku.id);

  auto ob = obligations.create(
      {.supplier_id = s.id, .amount = dec("10"), .due_date = base::parse_date("2025-04-01")});
  obligations.record_payment(ob.id, dec("1"));
  obligations.link_bill(ob.id, base::Uuid::new_v4());
  obligations.set_status(ob.id, core::PaymentObligationStatus::kScheduled);
  obligations.dashboard(base::parse_date("2025-03-01"));

  auto pre = prepayments.create({.supplier_id = s.id, .amount = dec("10")});
  prepayments.apply(pre.id, {core::PrepaymentTargetType::kBill, base::Uuid::new_v4(), dec("1")});
  auto app = prepayments.list_applications(pre.id).at(0);
  prepayments.reverse_application(pre.id, app.id);
  prepayments.refund(pre.id);

  auto vc = credits.create({.supplier_id = s.id, .amount = dec("10")});
  credits.apply(vc.id, {core::VendorCreditTargetType::kBill, base::Uuid::new_v4(), dec("1")});
  credits.reverse_application(vc.id, credits.list_applications(vc.id).at(0).id);
  credits.cancel(vc.id);

  core::CreateVendorReturn vr{.supplier_id = s.id};
  vr.items.push_back({base::Uuid::new_v4(), dec("1"), dec("1")});
  auto ret = returns.create(vr);
  returns.submit(ret.id);
  returns.process(ret.id, false);

  size_t checked = 0;
  for (const std::string& sql : seen_) {
    // A plain INSERT does no lookup and is skipped. Upserts are kept because their ON CONFLICT
    // clause has to find the existing row.
    const bool plain_insert =
        sql.starts_with("INSERT INTO") && sql.find("ON CONFLICT") == std::string::npos;
    if (sql.starts_with("BEGIN") || sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK") ||
        sql.starts_with("PRAGMA") || plain_insert) {
      continue;
    }
    const std::string p = plan(sql);
    // Any "SCAN " step means the statement walks a table or index from end to end. The failure
    // message shows the statement and its plan.
    EXPECT_EQ(p.find("SCAN "), std::string::npos) << sql << "\n" << p;
    ++checked;
  }
  // Requiring more than 30 checked statements stops the test from passing when tracing caught
  // little or nothing.
  EXPECT_GT(checked, 30u);
}

}  // namespace
}  // namespace veltrane::db
