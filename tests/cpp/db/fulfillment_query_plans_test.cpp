// The statements of single-record shipment and fulfillment operations find their rows through
// an index, so their cost stays flat as shipments and tasks pile up.
#include <sqlite3.h>

#include <functional>
#include <set>

#include "db/repos/fulfillment.h"
#include "db/repos/shipments.h"
#include "db/repos/warehouse.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// The repositories share the store's pool and clock. seen_ gathers the SQL text of every statement
// the traced connections run during one operation group.
class FulfillmentPlanTest : public StoreTest {
 protected:
  ShipmentRepository shipments_{db_.pool_handle(), clock_};
  FulfillmentRepository fulfillment_{db_.pool_handle(), clock_};
  WarehouseRepository warehouses_{db_.pool_handle()};
  std::set<std::string> seen_;

  // Both connections are held at the same time, so the pool hands out two different handles. The
  // trace is installed on each, so statements are caught whichever connection a repository later
  // draws.
  void SetUp() override {
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) {
      // SQLITE_TRACE_STMT calls on_statement as each statement starts running, with the statement
      // as its third argument and this fixture as the context.
      sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &FulfillmentPlanTest::on_statement, this);
    }
  }
  void TearDown() override {
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    // Clearing the trace with mask 0 keeps the callback from reaching the fixture after the test
    // ends.
    for (sqlite3* handle : {a->raw(), b->raw()}) sqlite3_trace_v2(handle, 0, nullptr, nullptr);
  }
  // sqlite3_sql returns the prepared text with its placeholders, not the bound values. So each
  // distinct statement lands once in the set, however often it runs.
  static int on_statement(unsigned, void* self, void* statement, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
      static_cast<FulfillmentPlanTest*>(self)->seen_.insert(sql);
    }
    return 0;
  }
  // Prefixes EXPLAIN QUERY PLAN and joins column 3 (the detail text) of each plan row, one per
  // line. For example, an indexed lookup yields a line beginning "SEARCH".
  std::string plan(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) out += std::string(st.column_text(3)) + "\n";
    return out;
  }
};

TEST_F(FulfillmentPlanTest, SingleRecordStatementsSearchAnIndex) {
  core::CreateWarehouse w;
  w.code = "W";
  w.name = "W";
  const auto warehouse = warehouses_.create_warehouse(w).id;
  core::CreateLocation l;
  l.warehouse_id = warehouse;
  l.code = "A";
  const auto location = warehouses_.create_location(l).id;
  core::CreateShipment in;
  in.order_id = base::Uuid::new_v4();
  in.recipient_name = "R";
  in.shipping_address = "A";
  in.carrier = core::ShippingCarrier::kUps;
  in.items.push_back({std::nullopt, std::nullopt, "S", "S", 1});
  const std::string order = in.order_id.to_string();
  // Inserts the customer, order, one order item with SKU "S", and one unit of "S" at the location.
  // The order-based fulfillment calls read these rows, and generate_pick_tasks finds exactly one
  // stocked item.
  exec(
      "INSERT INTO customers (id, email, first_name, last_name) VALUES ('c', 'c@d.e', 'C', "
      "'D'); INSERT INTO orders (id, order_number, customer_id) VALUES ('" +
      order +
      "', 'O-1', 'c'); INSERT INTO order_items (id, order_id, product_id, sku, name, quantity, "
      "unit_price, total) VALUES ('" +
      base::Uuid::new_v4().to_string() + "', '" + order +
      "', 'p', 'S', 'S', 1, '1', '1'); INSERT INTO location_inventory (location_id, sku, "
      "quantity_on_hand) VALUES (" +
      std::to_string(location) + ", 'S', '1')");

  // Each lambda is one group of calls. seen_ is cleared before each group, so only that group's
  // statements are planned.
  const std::vector<std::function<void()>> operations = {
      [&] {
        const auto s = shipments_.create(in);
        shipments_.add_event(s.id, {"scan", {}, {}, {}});
        shipments_.ship(s.id, "T1");
        shipments_.update(s.id, {});
        shipments_.get_by_tracking_number("T1");
        shipments_.get_by_number(s.shipment_number);
        shipments_.list_for_order(in.order_id);
        shipments_.get_batch({s.id});
        shipments_.delete_batch_atomic({s.id});
      },
      [&] {
        const auto wave = fulfillment_.create_wave({warehouse, {in.order_id}, {}, {}, {}});
        core::CreatePickTask p;
        p.wave_id = wave.id;
        p.order_id = in.order_id;
        p.warehouse_id = warehouse;
        p.source_location_id = location;
        p.quantity_requested = dec("1");
        const auto task = fulfillment_.create_pick_task(p);
        fulfillment_.complete_pick({task.id, dec("1"), {}, {}, {}});
        fulfillment_.release_wave(wave.id);
        fulfillment_.list_picks_for_order(in.order_id);
        fulfillment_.is_order_fully_picked(in.order_id);
        const auto pack = fulfillment_.create_pack_task({in.order_id, {}});
        fulfillment_.create_carton({pack.id, core::PackageType::kBox, {}, {}, {}, {}});
        fulfillment_.list_cartons(pack.id);
        fulfillment_.is_order_packed(in.order_id);
        // The order has one item with stock at one location, so generation makes exactly one task.
        EXPECT_EQ(fulfillment_.generate_pick_tasks(in.order_id, warehouse).size(), 1u);
      },
  };
  std::size_t checked = 0;
  for (const auto& run : operations) {
    seen_.clear();
    run();
    for (const std::string& sql : seen_) {
      if (sql.starts_with("BEGIN") || sql.starts_with("COMMIT") || sql.starts_with("PRAGMA")) {
        continue;
      }
      const std::string p = plan(sql);
      ++checked;
      // A page of shipments walks the creation-time index and stops at its limit.
      if (p == "SCAN shipments USING INDEX idx_shipments_created_at\n") continue;
      // Any other "SCAN" line means a table walk; lines that use an index start with "SEARCH"
      // instead.
      EXPECT_EQ(p.find("SCAN "), std::string::npos) << sql << "\n" << p;
    }
  }
  // Guards against a trace that caught almost nothing, which would let the loop above pass without
  // checking anything.
  EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace veltrane::db
