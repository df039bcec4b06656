// The cost of the stock and order road, guarded without timing anything: the statements an
// operation runs are caught as it runs them, and SQLite is asked how it would execute each.
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "db/repos/accounts_payable.h"
#include "db/repos/accounts_receivable.h"
#include "db/repos/activity_logs.h"
#include "db/repos/backorders.h"
#include "db/repos/carts.h"
#include "db/repos/cost_accounting.h"
#include "db/repos/credit.h"
#include "db/repos/customers.h"
#include "db/repos/edi_documents.h"
#include "db/repos/inbound_shipments.h"
#include "db/repos/inventory.h"
#include "db/repos/lots.h"
#include "db/repos/loyalty.h"
#include "db/repos/orders.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/production_batches.h"
#include "db/repos/products.h"
#include "db/repos/promotions.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/quality.h"
#include "db/repos/subscriptions.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"
#include "db/repos/warehouse.h"
#include "db/repos/work_orders.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

struct PlannedStatement {
  // The label shown through SCOPED_TRACE when the case fails.
  const char* name;
  const char* statement;  // a piece of the statement's text that singles it out
  const char* expected;   // its plan's table reads and sorts (access_steps), one a line
};

// The steps of a plan that say how each table is read, and each sort, one a line:
// "SEARCH <table> INDEX <index> (<terms sought>)", "SCAN <table> INDEX <index>" (a walk in the
// index's order), "SEARCH <table> INTEGER PRIMARY KEY (rowid=?)", "SCAN <table>" (every row),
// "SEARCH <table> AUTOMATIC INDEX (...)" (an index made for the statement) and "USE TEMP
// B-TREE FOR <clause>". SQLite's releases word the rest of a plan differently without reading
// any table differently: COVERING when the index holds every column read, the headings of
// subqueries and compounds, an EXISTS subquery run as a join.
std::string access_steps(const std::string& plan) {
  // Removes only the first occurrence of `word`; each word appears at most once in a step.
  auto erase = [](std::string& text, std::string_view word) {
    if (const size_t at = text.find(word); at != std::string::npos) text.erase(at, word.size());
  };
  std::string out;
  size_t start = 0;
  // Only lines that end with '\n' are read; `plan` and the cases below end every step with one.
  for (size_t end = plan.find('\n'); end != std::string::npos;
       start = end + 1, end = plan.find('\n', start)) {
    std::string step = plan.substr(start, end - start);
    // Temporary sort steps are kept word for word.
    if (step.starts_with("USE TEMP B-TREE ")) {
      out += step + "\n";
      continue;
    }
    // Other headings, such as "CORRELATED SCALAR SUBQUERY", "LIST SUBQUERY", "MERGE", "LEFT" and
    // "RIGHT", are dropped.
    if (!step.starts_with("SEARCH ") && !step.starts_with("SCAN ")) continue;
    // The second space ends the table name. In "SEARCH b USING COVERING INDEX idx_b_o (o=?)",
    // `how` starts at " USING…", and removing " USING" and " COVERING" leaves "SEARCH b INDEX
    // idx_b_o (o=?)".
    const size_t table_end = step.find(' ', step.find(' ') + 1);
    // "SCAN cart_items" has no second space and is kept whole.
    if (table_end != std::string::npos) {
      std::string how = step.substr(table_end);
      // Words are removed only after the table name, so they never cut into a table's name. For
      // example, " USING AUTOMATIC PARTIAL COVERING INDEX (id=?) LEFT-JOIN" becomes " AUTOMATIC
      // INDEX (id=?)".
      for (std::string_view word : {" EXISTS", " USING", " COVERING", " PARTIAL", " LEFT-JOIN"}) {
        erase(how, word);
      }
      step = step.substr(0, table_end) + how;
    }
    out += step + "\n";
  }
  return out;
}

// Records every statement run on the store's traced connections: its text, its virtual machine
// steps and the trigger programs it starts. The helpers then run an operation and plan what it
// ran.
class QueryPlanTest : public StoreTest {
 protected:
  OrderRepository orders_{db_.pool_handle(), clock_};
  InventoryRepository stock_{db_.pool_handle(), clock_};
  BackorderRepository backorders_{db_.pool_handle(), clock_};
  // The customer row is written in SetUp, and every order made by `order_of` belongs to it.
  base::Uuid customer_ = base::Uuid::new_v4();
  // Distinct statement texts since the last clear. A statement run twice counts once, and the
  // texts come out sorted.
  std::set<std::string> seen_;
  std::set<std::string> triggers_;  // "-- TRIGGER name" of each trigger program started
  // Virtual machine steps per statement text, summed over every run since the last clear.
  std::map<std::string, int64_t> steps_;

  void SetUp() override {
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" +
         customer_.to_string() + "', 'c@example.com', 'C', 'D')");
    core::CreateInventoryItem item;
    item.sku = "HOT";
    item.name = "Hot seller";
    item.initial_quantity = dec("5");
    // HOT starts with 5 units. The road test relies on this: after one cart hold, 4 units are
    // left.
    stock_.create_item(item);
    // Both connections of the store report every statement they start and finish.
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) {
      // With SQLITE_TRACE_STMT the callback fires as each statement or trigger program starts;
      // with SQLITE_TRACE_PROFILE it fires as each statement finishes.
      sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
                       &QueryPlanTest::on_statement, this);
    }
  }
  // The callback holds `this`, so it is removed before the fixture is destroyed.
  void TearDown() override {
    auto a = get_pooled_connection(db_);
    auto b = get_pooled_connection(db_);
    for (sqlite3* handle : {a->raw(), b->raw()}) sqlite3_trace_v2(handle, 0, nullptr, nullptr);
  }

  // For a start event `x` is the statement's text, or "-- TRIGGER <name>" when a trigger program
  // starts. The profile event's `x` is not read.
  static int on_statement(unsigned event, void* self, void* statement, void* x) {
    auto* test = static_cast<QueryPlanTest*>(self);
    auto* st = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(st);
    // A statement with no SQL text is not recorded.
    if (!sql) return 0;
    if (event == SQLITE_TRACE_STMT) {
      const char* text = static_cast<const char*>(x);
      // A trigger start is recorded by its marker, so the statement that fired it is not recorded
      // a second time.
      if (text && std::string_view(text).starts_with("-- TRIGGER ")) {
        test->triggers_.insert(text);
      } else {
        test->seen_.insert(sql);
      }
    }
    if (event == SQLITE_TRACE_PROFILE) {
      // The last argument resets the counter as it is read, so each finished run adds only its own
      // steps.
      test->steps_[sql] += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    return 0;
  }

  // The virtual machine steps of each statement `body` ran, triggers included. A step count
  // grows with the rows a statement visits, not with the depth of a B-tree. The full-text
  // module's own statements are left out: their work follows its segment merges.
  std::map<std::string, int64_t> steps_of(const std::function<void()>& body) {
    // Cleared first, so the result holds only what `body` runs.
    steps_.clear();
    body();
    std::map<std::string, int64_t> out;
    for (const auto& [sql, n] : steps_) {
      // The full-text module's shadow-table statements name the 'main' schema, which is how they
      // are picked out.
      if (sql.find("'main'.") == std::string::npos) out.emplace(sql, n);
    }
    return out;
  }

  // The statements `body` ran that read or change rows (transaction control left out).
  std::vector<std::string> statements_of(const std::function<void()>& body) {
    // Cleared first, so only what `body` runs is returned.
    seen_.clear();
    body();
    std::vector<std::string> out;
    for (const std::string& sql : seen_) {
      // EXPLAIN is left out along with BEGIN, COMMIT and ROLLBACK, because `plan` sends its
      // EXPLAIN QUERY PLAN statements through the same traced connections.
      if (sql.starts_with("BEGIN") || sql.starts_with("COMMIT") ||
          sql.starts_with("ROLLBACK") || sql.starts_with("EXPLAIN")) {
        continue;
      }
      out.push_back(sql);
    }
    return out;
  }

  // Each case's operation runs exactly one statement holding the case's text, planned as given.
  void expect_plans(
      const std::vector<std::pair<std::function<void()>, PlannedStatement>>& cases);

  // SQLite's plan for `sql`, one step per line.
  std::string plan(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    // The statement's '?' parameters stay unbound; the plan is made without their values.
    auto st = conn->prepare("EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (st.step()) out += std::string(st.column_text(3)) + "\n";
    return out;
  }

  core::CreateOrder order_of(const std::string& sku, int32_t quantity) {
    core::CreateOrderItem line;
    // A fresh product id every call; only the SKU links the line to stock.
    line.product_id = base::Uuid::new_v4();
    line.sku = sku;
    line.name = "Line";
    line.quantity = quantity;
    line.unit_price = dec("9.99");
    core::CreateOrder o;
    o.customer_id = customer_;
    o.items = {line};
    return o;
  }
  void receive(const char* quantity) {
    // Adds `quantity` units of HOT with the reason "receipt".
    core::AdjustInventory a;
    a.sku = "HOT";
    a.quantity = dec(quantity);
    a.reason = "receipt";
    stock_.adjust(a);
  }
  // A hold of HOT for cart-1 that expires after 900 seconds, so a reserve also runs the expiry
  // sweep over this item's holds.
  core::ReserveInventory cart_hold(const char* quantity) {
    core::ReserveInventory r;
    r.sku = "HOT";
    r.quantity = dec(quantity);
    r.reference_type = "cart";
    r.reference_id = "cart-1";
    r.expires_in_seconds = 900;
    return r;
  }
};

// A SCAN step walks a whole table, except a constant row and the few configuration rows that
// the full-text module reads for itself.
bool scans_a_table(const std::string& plan) {
  // Reads the raw plan, so "SCAN t USING INDEX i", a walk of a whole index, also counts as a scan.
  for (size_t at = plan.find("SCAN "); at != std::string::npos; at = plan.find("SCAN ", at + 1)) {
    const size_t end = plan.find('\n', at);
    const std::string step = plan.substr(at, end - at);
    if (step != "SCAN CONSTANT ROW" && !step.ends_with("_fts_config")) return true;
  }
  return false;
}

// The same reads worded by SQLite 3.40, 3.46 and 3.53 give the same steps; a table read whole
// or through an index made for the statement stays visible.
TEST(QueryPlanSteps, AreReadAlikeFromEverySqliteRelease) {
  // Each pair is a raw plan in one release's wording and the steps expected from it.
  const std::pair<const char*, const char*> cases[] = {
      {"SCAN carts USING INDEX idx_carts_created_at\nCORRELATED SCALAR SUBQUERY 1\n"
       "SEARCH cart_items USING COVERING INDEX idx_cart_items_cart_id (cart_id=?)\n",
       "SCAN carts INDEX idx_carts_created_at\n"
       "SEARCH cart_items INDEX idx_cart_items_cart_id (cart_id=?)\n"},
      {"SCAN carts USING INDEX idx_carts_created_at\n"
       "SEARCH cart_items EXISTS USING COVERING INDEX idx_cart_items_cart_id (cart_id=?)\n",
       "SCAN carts INDEX idx_carts_created_at\n"
       "SEARCH cart_items INDEX idx_cart_items_cart_id (cart_id=?)\n"},
      {"SEARCH a USING INDEX idx_a_b_s (b=? AND s=?)\nLIST SUBQUERY 1\n"
       "SEARCH b USING COVERING INDEX idx_b_o (o=?)\nUSE TEMP B-TREE FOR ORDER BY\n",
       "SEARCH a INDEX idx_a_b_s (b=? AND s=?)\nSEARCH b INDEX idx_b_o (o=?)\n"
       "USE TEMP B-TREE FOR ORDER BY\n"},
      {"MERGE (UNION ALL)\nLEFT\nSEARCH m USING INDEX idx_f (f=?)\nRIGHT\n"
       "SEARCH m USING INDEX idx_t (t=?)\n",
       "SEARCH m INDEX idx_f (f=?)\nSEARCH m INDEX idx_t (t=?)\n"},
      {"SCAN b USING INDEX idx_r\nSEARCH i USING INTEGER PRIMARY KEY (rowid=?)\n",
       "SCAN b INDEX idx_r\nSEARCH i INTEGER PRIMARY KEY (rowid=?)\n"},
      {"SCAN cart_items\n", "SCAN cart_items\n"},
      {"SCAN i USING COVERING INDEX idx_o\n"
       "SEARCH c USING AUTOMATIC PARTIAL COVERING INDEX (id=?) LEFT-JOIN\n",
       "SCAN i INDEX idx_o\nSEARCH c AUTOMATIC INDEX (id=?)\n"},
  };
  for (const auto& [plan, steps] : cases) EXPECT_EQ(access_steps(plan), steps) << plan;
}

TEST_F(QueryPlanTest, NoStatementOfTheStockAndOrderRoadScansATable) {
  std::vector<std::function<void()>> road = {
      [&] { stock_.reserve(cart_hold("1")); },
      [&] {
        // Four units are left and six are ordered: a hold and a backorder.
        const core::Order o = orders_.create(order_of("HOT", 6));
        const auto bo = backorders_.for_order(o.id).at(0);
        core::AllocateBackorder a;
        a.backorder_id = bo.id;
        a.quantity = dec("1");
        backorders_.allocate(a);
        backorders_.get_allocations(bo.id);
        core::UpdateOrder cancel;
        cancel.status = core::OrderStatus::kCancelled;
        orders_.update(o.id, cancel);
      },
      [&] {
        const core::Reservation r = stock_.reserve(cart_hold("1"));
        stock_.confirm_reservation(r.id);
        stock_.release_reservation(r.id);
        // Looks up the holds of the same cart used by the first step.
        stock_.get_reservations_for_reference("cart", "cart-1");
      },
      [&] {
        receive("2");
        stock_.get_stock("HOT");
      },
  };
  // Guards against tracing that recorded nothing, which would otherwise pass the loop with no
  // checks.
  size_t checked = 0;
  for (const auto& step : road) {
    for (const std::string& sql : statements_of(step)) {
      // Each statement is planned after the operation has run, against the rows it left.
      const std::string p = plan(sql);
      EXPECT_FALSE(scans_a_table(p)) << sql << "\n" << p;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

void QueryPlanTest::expect_plans(
    const std::vector<std::pair<std::function<void()>, PlannedStatement>>& cases) {
  // SCOPED_TRACE labels any failure inside this iteration with the case's name.
  for (const auto& [run, c] : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found;
    for (const std::string& sql : statements_of(run)) {
      // The case's text picks its statement by substring match.
      if (sql.find(c.statement) != std::string::npos) found.push_back(sql);
    }
    // Exactly one statement of the operation may hold the text, so the text has to single it out.
    ASSERT_EQ(found.size(), 1u);
    const std::string p = plan(found[0]);
    EXPECT_EQ(access_steps(p), c.expected) << found[0] << "\n" << p;
  }
}

TEST_F(QueryPlanTest, HistoryBoundStatementsSearchTheirIndexes) {
  // 7 ordered against the 5 in stock gives this order a backorder.
  core::Order first = orders_.create(order_of("HOT", 7));
  const base::Uuid backorder = backorders_.for_order(first.id).at(0).id;
  core::OrderFilter page;
  page.limit = 10;
  core::OrderFilter customer_page = page;
  customer_page.customer_id = customer_;
  core::OrderFilter next_page = page;
  // The cursor is the (order date, id) pair of the last row of a previous page.
  next_page.cursor = std::pair(std::string("2025-03-01T10:00:00Z"), first.id.to_string());
  core::BackorderFilter pending;
  pending.sku = "HOT";
  pending.status = core::BackorderStatus::kPending;
  const int64_t item = stock_.get_item_by_sku("HOT")->id;
  // Received after the backorder was made, so that the holds and orders in the cases below have
  // stock to draw on.
  receive("10");

  // Both expiry cases expect a range on `expires_at` within one item and location.
  const std::vector<std::pair<std::function<void()>, PlannedStatement>> cases = {
      {[&] { stock_.reserve(cart_hold("1")); },
       {"expiry sweep", "expires_at < ?",
        "SEARCH inventory_reservations INDEX idx_inventory_reservations_expiry "
        "(item_id=? AND location_id=? AND expires_at>? AND expires_at<?)\n"}},
      {[&] { orders_.create(order_of("HOT", 1)); },
       {"expiry sweep of an order line", "expires_at < ?",
        "SEARCH inventory_reservations INDEX idx_inventory_reservations_expiry "
        "(item_id=? AND location_id=? AND expires_at>? AND expires_at<?)\n"}},
      {[&] { stock_.list_transactions(item, 5); },
       {"latest movements", "FROM inventory_transactions",
        "SEARCH inventory_transactions INDEX idx_inventory_transactions_item_created "
        "(item_id=?)\n"}},
      {[&] { backorders_.get_sku_summary("HOT"); },
       {"open backorders of a SKU", "MIN(created_at)",
        "SEARCH backorders INDEX idx_backorders_open_sku (sku=?)\n"}},
      {[&] { backorders_.get_sku_summary("HOT"); },
       {"open quantity of a SKU", "SELECT quantity_remaining",
        "SEARCH backorders INDEX idx_backorders_open_sku (sku=?)\n"}},
      {[&] { backorders_.list(pending); },
       {"pending backorders of a SKU", "AND status = ?",
        "SEARCH backorders INDEX idx_backorders_sku_status (sku=? AND status=?)\n"
        "USE TEMP B-TREE FOR ORDER BY\n"}},
      {[&] { backorders_.get_allocations(backorder); },
       {"allocations of a backorder", "FROM backorder_allocations",
        "SEARCH backorder_allocations INDEX idx_bo_alloc_backorder_status "
        "(backorder_id=? AND status=?)\n"}},
      {[&] { backorders_.cancel(backorder); },
       {"allocations released with a backorder", "UPDATE backorder_allocations",
        "SEARCH backorder_allocations INDEX idx_bo_alloc_backorder_status "
        "(backorder_id=? AND status=?)\n"}},
      {[&] {
         core::UpdateOrder cancel;
         cancel.status = core::OrderStatus::kCancelled;
         orders_.update(first.id, cancel);
       },
       {"allocations released with an order", "UPDATE backorder_allocations",
        "SEARCH backorder_allocations INDEX idx_bo_alloc_backorder_status "
        "(backorder_id=? AND status=?)\n"
        "SEARCH backorders INDEX idx_backorders_order (order_id=?)\n"}},
      // An index walk in the listing order, stopped by the page's limit.
      {[&] { orders_.list(page); },
       {"first page of orders", "FROM orders WHERE",
        "SCAN orders INDEX idx_orders_date_id\n"}},
      {[&] { orders_.list(customer_page); },
       {"first page of a customer's orders", "FROM orders WHERE",
        "SEARCH orders INDEX idx_orders_customer_date_id (customer_id=?)\n"}},
      {[&] { orders_.list(next_page); },
       {"next page of orders", "FROM orders WHERE",
        "SEARCH orders INDEX idx_orders_date_id ((order_date,id)<(?,?))\n"}},
  };
  expect_plans(cases);
}

// Pages in their listing order, summaries of the open documents and store-wide sweeps: each
// statement seeks its index and reads the rows it returns or changes, whatever else the
// tables have accumulated.
TEST_F(QueryPlanTest, ListsSummariesAndSweepsSearchTheirIndexes) {
  CustomerRepository customers{db_.pool_handle(), clock_};
  ProductRepository products{db_.pool_handle(), clock_};
  AccountsReceivableRepository receivables{db_.pool_handle(), clock_};
  AccountsPayableRepository payables{db_.pool_handle(), clock_};
  PromotionRepository promotions{db_.pool_handle(), clock_};
  CartRepository carts{db_.pool_handle(), clock_};
  CreditRepository credit{db_.pool_handle(), clock_};
  EdiDocumentRepository edi{db_.pool_handle(), clock_};
  PurchaseOrderRepository purchase_orders{db_.pool_handle(), clock_};
  WarehouseRepository warehouses{db_.pool_handle(), clock_};
  LotRepository lots{db_.pool_handle(), clock_};
  WorkOrderRepository work_orders{db_.pool_handle(), clock_};
  ActivityLogRepository activity{db_.pool_handle(), clock_};
  const base::Uuid supplier = base::Uuid::new_v4();
  // Only the supplier's id is used, so the time stamps are placeholders.
  exec("INSERT INTO suppliers (id, supplier_code, name, created_at, updated_at) VALUES ('" +
       supplier.to_string() + "', 'S-1', 'Supplies', 'x', 'x')");
  core::CustomerFilter customer_page;
  core::CustomerFilter active_customers;
  active_customers.status = core::CustomerStatus::kActive;
  core::CustomerFilter next_customers;
  next_customers.cursor = std::pair(std::string("2025-03-01T10:00:00Z"), customer_.to_string());
  core::ProductFilter product_page;
  core::ProductFilter next_products;
  // A product cursor pairs a name with an id; the customer's UUID serves only as an id value.
  next_products.cursor = std::pair(std::string("Widget"), customer_.to_string());
  core::ArAgingFilter all_customers;
  core::ApplyPromotionsRequest order;
  order.subtotal = dec("100");
  core::CartFilter with_items;
  with_items.has_items = true;
  core::CartFilter without_items;
  without_items.has_items = false;
  core::EdiDocumentFilter pending_edi;
  pending_edi.status = core::EdiStatus::kPending;
  core::StockMovementFilter at_location;
  at_location.location_id = 1;
  core::WorkOrderFilter overdue;
  overdue.overdue_only = true;
  core::PurchaseOrderFilter next_purchase_orders;
  // A purchase-order cursor pairs an order date with an id.
  next_purchase_orders.cursor = core::PurchaseOrderCursor{"2025-03-01", supplier.to_string()};

  // Cases that expect a SCAN walk an index in the listing order and stop at the page limit instead
  // of sorting; SEARCH cases seek their key first.
  const std::vector<std::pair<std::function<void()>, PlannedStatement>> cases = {
      {[&] { customers.list(customer_page); },
       {"first page of customers", "FROM customers WHERE",
        "SCAN customers INDEX idx_customers_created_id\n"}},
      {[&] { customers.list(active_customers); },
       {"first page of the active customers", "FROM customers WHERE",
        "SEARCH customers INDEX idx_customers_status_created_id (status=?)\n"}},
      {[&] { customers.list(next_customers); },
       {"next page of customers", "FROM customers WHERE",
        "SEARCH customers INDEX idx_customers_created_id ((created_at,id)<(?,?))\n"}},
      {[&] { products.list(product_page); },
       {"first page of products", "FROM products WHERE",
        "SCAN products INDEX idx_products_name_id\n"}},
      {[&] { products.list(next_products); },
       {"next page of products", "FROM products WHERE",
        "SEARCH products INDEX idx_products_name_id ((name,id)>(?,?))\n"}},
      {[&] { receivables.get_aging_summary(); },
       {"receivables aging", "FROM invoices WHERE status NOT IN",
        "SCAN invoices INDEX idx_invoices_open_due\n"}},
      {[&] { receivables.get_aging_by_customer(customer_); },
       {"a customer's aging", "FROM invoices",
        "SEARCH invoices INDEX idx_invoices_open_customer (customer_id=?)\n"}},
      {[&] { receivables.get_aging_detail(all_customers); },
       {"aging of every customer", "LEFT JOIN customers",
        "SCAN i INDEX idx_invoices_open_customer\n"
        "SEARCH c INDEX sqlite_autoindex_customers_1 (id=?)\n"}},
      {[&] { receivables.get_dso(30); },
       {"sales of the last days", "SELECT total FROM invoices",
        "SEARCH invoices INDEX idx_invoices_created (created_at>?)\n"}},
      {[&] { payables.get_aging_summary(); },
       {"payables aging", "SELECT due_date, amount_due FROM ap_bills WHERE status",
        "SCAN ap_bills INDEX idx_ap_bills_open_supplier\n"}},
      {[&] { payables.get_aging_by_supplier(supplier); },
       {"a supplier's aging", "FROM ap_bills",
        "SEARCH ap_bills INDEX idx_ap_bills_open_supplier (supplier_id=?)\n"}},
      {[&] { payables.get_total_outstanding(); },
       {"payables outstanding", "FROM ap_bills",
        "SCAN ap_bills INDEX idx_ap_bills_open_supplier\n"}},
      {[&] { payables.get_overdue_bills(); },
       {"overdue bills", "FROM ap_bills",
        "SEARCH ap_bills INDEX idx_ap_bills_open_due (due_date<?)\n"}},
      // The time window is read from the entry; the walk stops after the page.
      {[&] { promotions.apply_promotions(order); },
       {"active promotions in the order they apply", "status = 'active'",
        "SEARCH promotions INDEX idx_promotions_status (status=?)\n"}},
      {[&] { carts.list(with_items); },
       {"carts with lines", "FROM carts WHERE",
        "SCAN carts INDEX idx_carts_created_at\n"
        "SEARCH cart_items INDEX idx_cart_items_cart_id (cart_id=?)\n"}},
      {[&] { carts.list(without_items); },
       {"carts without lines", "FROM carts WHERE",
        "SCAN carts INDEX idx_carts_created_at\n"
        "SEARCH cart_items INDEX idx_cart_items_cart_id (cart_id=?)\n"}},
      {[&] { backorders_.expire_allocations(); },
       {"allocation expiry sweep", "UPDATE backorder_allocations",
        "SEARCH backorder_allocations INDEX idx_bo_alloc_reserved_expiry "
        "(status=? AND expires_at>? AND expires_at<?)\n"}},
      {[&] { stock_.list_below_reorder_point(); },
       {"low-stock report", "reorder_point IS NOT NULL",
        "SCAN b INDEX idx_inventory_balances_reorder\n"
        "SEARCH i INTEGER PRIMARY KEY (rowid=?)\n"}},
      {[&] { backorders_.get_summary(); },
       {"open backorders summary", "SUM(CASE",
        "SCAN backorders INDEX idx_backorders_open_status\n"}},
      {[&] { lots.expiring_lots(30); },
       {"lots about to expire", "FROM lots",
        "SEARCH lots INDEX idx_lots_status "
        "(status=? AND expiration_date>? AND expiration_date<?)\n"}},
      {[&] { work_orders.count(overdue); },
       {"overdue work orders", "FROM manufacturing_work_orders",
        "SEARCH manufacturing_work_orders INDEX idx_work_orders_open_end "
        "(scheduled_end>? AND scheduled_end<?)\n"}},
      {[&] { activity.history_for_subject("order", customer_); },
       {"a subject's history", "FROM activity_logs",
        "SEARCH activity_logs INDEX idx_activity_logs_subject "
        "(subject_type=? AND subject_id=?)\n"}},
      {[&] { credit.list_holds({}); },
       {"credit holds", "FROM credit_holds WHERE",
        "SCAN credit_holds INDEX idx_credit_holds_placed\n"}},
      {[&] { credit.list_applications({}); },
       {"credit applications", "FROM credit_applications WHERE",
        "SCAN credit_applications INDEX idx_credit_apps_submitted\n"}},
      {[&] { edi.list(pending_edi); },
       {"pending EDI documents", "FROM edi_documents WHERE",
        "SEARCH edi_documents INDEX idx_edi_documents_status (status=?)\n"}},
      {[&] { warehouses.list_movements(at_location); },
       {"a location's movements", "FROM inventory_movements",
        "SEARCH m INDEX idx_movements_from (from_location_id=?)\n"
        "SEARCH m INDEX idx_movements_to (to_location_id=?)\n"}},
      {[&] { purchase_orders.list(next_purchase_orders); },
       {"next page of purchase orders", "FROM purchase_orders WHERE",
        "SEARCH purchase_orders INDEX idx_purchase_orders_date ((order_date,id)<(?,?))\n"}},
  };
  expect_plans(cases);
}

// A page filtered by one of its usual keys walks an index that starts with the key and ends in
// the listing order: it stops after its rows and sorts nothing.
TEST_F(QueryPlanTest, FilteredPagesWalkAnIndexInTheirOrder) {
  // A fresh key matches no rows; the plans are made without looking at the data.
  const base::Uuid key = base::Uuid::new_v4();
  WorkOrderRepository work_orders{db_.pool_handle(), clock_};
  PurchaseOrderRepository purchase_orders{db_.pool_handle(), clock_};
  InboundShipmentRepository inbound{db_.pool_handle(), clock_};
  TransferOrderRepository transfers{db_.pool_handle(), clock_};
  VendorCreditRepository vendor_credits{db_.pool_handle(), clock_};
  VendorReturnRepository vendor_returns{db_.pool_handle(), clock_};
  PrepaymentRepository prepayments{db_.pool_handle(), clock_};
  PaymentObligationRepository obligations{db_.pool_handle(), clock_};
  ProductionBatchRepository batches{db_.pool_handle(), clock_};
  LoyaltyRepository loyalty{db_.pool_handle(), clock_};
  QualityRepository quality{db_.pool_handle(), clock_};
  PromotionRepository promotions{db_.pool_handle(), clock_};
  SubscriptionRepository subscriptions{db_.pool_handle(), clock_};
  ActivityLogRepository activity{db_.pool_handle(), clock_};
  CostAccountingRepository costs{db_.pool_handle(), clock_};
  // Each entry gives a label, a text that picks out the page's statement, and the call that runs
  // it.
  const std::vector<std::tuple<const char*, const char*, std::function<void()>>> pages = {
      {"work orders of a product", "FROM manufacturing_work_orders",
       [&] { work_orders.list({.product_id = key}); }},
      {"purchase orders of a supplier", "FROM purchase_orders",
       [&] { purchase_orders.list({.supplier_id = key}); }},
      {"inbound shipments of a supplier", "FROM inbound_shipments",
       [&] { inbound.list({.supplier_id = key}); }},
      {"transfers out of a warehouse", "FROM transfer_orders",
       [&] { transfers.list({.source_warehouse_id = key}); }},
      {"vendor credits of a supplier", "FROM vendor_credits",
       [&] { vendor_credits.list({.supplier_id = key}); }},
      {"vendor returns of a supplier", "FROM vendor_returns",
       [&] { vendor_returns.list({.supplier_id = key}); }},
      {"prepayments to a supplier", "FROM prepayments",
       [&] { prepayments.list({.supplier_id = key}); }},
      {"payment obligations to a supplier", "FROM payment_obligations",
       [&] { obligations.list({.supplier_id = key}); }},
      {"production batches of a vendor", "FROM production_batches",
       [&] { batches.list({.vendor_id = key}); }},
      {"accounts of a loyalty program", "FROM loyalty_accounts",
       [&] { loyalty.list_accounts({.program_id = key}); }},
      {"non-conformances of a SKU", "FROM non_conformances",
       [&] { quality.list_ncrs({.sku = "HOT"}); }},
      {"inspections by an inspector", "FROM inspections",
       [&] { quality.list_inspections({.inspector_id = "ann"}); }},
      {"coupons of a promotion", "FROM coupon_codes",
       [&] { promotions.list_coupons({.promotion_id = key}); }},
      {"billing cycles of a subscription", "FROM billing_cycles",
       [&] { subscriptions.list_billing_cycles({.subscription_id = key}); }},
      {"activity of an action", "FROM activity_logs",
       [&] { activity.list({.action = "created"}); }},
      {"cost journal of a SKU", "FROM cost_transactions",
       [&] { costs.list_cost_transactions({.sku = "HOT"}); }},
  };
  for (const auto& [name, table, run] : pages) {
    SCOPED_TRACE(name);
    std::vector<std::string> found;
    for (const std::string& sql : statements_of(run)) {
      if (sql.find(table) != std::string::npos) found.push_back(sql);
    }
    ASSERT_EQ(found.size(), 1u);
    const std::string p = plan(found[0]);
    // Not even an index walk is allowed: each page seeks its key and reads only the matching rows.
    EXPECT_FALSE(scans_a_table(p)) << found[0] << "\n" << p;
    // The index order must also match the page's order, so nothing is sorted in a temporary tree.
    EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << found[0] << "\n" << p;
  }
}

// A change that names none of an entity's searchable columns leaves its search row alone; a
// change of any of them rewrites it.
TEST_F(QueryPlanTest, OnlyAChangeOfASearchableColumnRewritesTheSearchRow) {
  // One order is changed by every case in turn, so its notes and status add up.
  const core::Order o = orders_.create(order_of("HOT", 1));
  struct Change {
    const char* name;
    std::function<void(core::UpdateOrder&)> set;
    bool rewrites;
  };
  const Change changes[] = {
      {"payment status",
       [](core::UpdateOrder& u) { u.payment_status = core::PaymentStatus::kPaid; }, false},
      {"tracking number", [](core::UpdateOrder& u) { u.tracking_number = "1Z999"; }, false},
      {"notes", [](core::UpdateOrder& u) { u.notes = "leave at the door"; }, true},
      {"status", [](core::UpdateOrder& u) { u.status = core::OrderStatus::kConfirmed; }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    core::UpdateOrder u;
    c.set(u);
    // Cleared per case, so only the triggers this update starts are checked.
    triggers_.clear();
    orders_.update(o.id, u);
    // "order_fts_au" is the trigger expected to start only when a searchable column changes.
    EXPECT_EQ(triggers_.contains("-- TRIGGER order_fts_au"), c.rewrites);
  }
  // The row kept through the payment change still finds the order by its number and notes.
  auto conn = get_pooled_connection(db_);
  // Both words have to be in the single row for this order: "door" from the notes and "confirmed"
  // from the status set by the last change.
  EXPECT_EQ(query_int64(*conn,
                        "SELECT COUNT(*) FROM order_fts WHERE order_fts MATCH ? AND entity_id = ?",
                        {std::string("door AND confirmed"), o.id.to_string()}),
            1);
}

// Each operation runs once over a short history and once over one a hundred rows longer, and
// must cost about the same number of steps in every statement.
TEST_F(QueryPlanTest, AnOperationCostsTheSameOverALongerHistory) {
  // 1000 units are on hand, so every hold and one-unit order below draws on stock.
  receive("1000");
  core::UpdateOrder note;
  note.notes = "gift wrap";
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"hold with an expiry", [&] { stock_.reserve(cart_hold("1")); }},
      {"order of one line", [&] { orders_.create(order_of("HOT", 1)); }},
      {"order changed", [&] { orders_.update(orders_.create(order_of("COLD", 1)).id, note); }},
  };
  // History: live holds on the item and orders in the store.
  auto grow = [&](int n) {
    for (int i = 0; i < n; ++i) {
      stock_.reserve(cart_hold("1"));
      orders_.create(order_of("HOT", 1));
    }
  };
  // Five rounds give the baseline a little history before any step count is taken.
  grow(5);
  std::vector<std::map<std::string, int64_t>> short_history;
  for (const auto& op : operations) short_history.push_back(steps_of(op.second));
  // 100 more rounds add 100 live holds on HOT and 100 orders.
  grow(100);
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(operations[i].first);
    const auto long_history = steps_of(operations[i].second);
    ASSERT_FALSE(long_history.empty());
    for (const auto& [sql, steps] : long_history) {
      auto before = short_history[i].find(sql);
      // The longer history must run the same statement texts; a new statement would show a
      // different plan path.
      ASSERT_NE(before, short_history[i].end()) << sql;
      // A seek may land next to a neighbour or at the end of an index: a step or two either
      // way. A statement that visits the history costs at least one step per row of it.
      EXPECT_LE(std::abs(steps - before->second), 3) << sql;
    }
  }
}

// The search mirrors of customers, products and stock items are kept by key: adding, changing
// or removing one entity costs the same steps however many rows its mirror holds.
TEST_F(QueryPlanTest, ASearchRowIsReplacedWithoutVisitingTheOthers) {
  CustomerRepository customers{db_.pool_handle(), clock_};
  ProductRepository products{db_.pool_handle(), clock_};
  int made = 0;
  // Each call gives a new number, so emails, names and SKUs never collide.
  auto next = [&] { return std::to_string(made++); };
  auto new_customer = [&] {
    core::CreateCustomer c;
    c.email = "c" + next() + "@example.com";
    c.first_name = "Ann";
    c.last_name = "Lee";
    return customers.create(c).id;
  };
  auto new_product = [&] {
    core::CreateProduct p;
    p.name = "Widget " + next();
    return products.create(p).id;
  };
  // Raw SQL on a pooled connection, for changes the test makes without the repositories.
  auto run = [&](const char* sql, std::initializer_list<SqlParam> params) {
    auto conn = get_pooled_connection(db_);
    execute(*conn, sql, params);
  };
  auto new_item = [&] {
    const std::string sku = "W-" + next();
    // Stock items are inserted directly with only a SKU and a name.
    run("INSERT INTO inventory_items (sku, name) VALUES (?, 'Widget')", {sku});
    return sku;
  };
  // Each operation first creates a fresh entity and then changes or removes it, so its step counts
  // include that creation.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"customer renamed",
       [&] {
         core::UpdateCustomer u;
         u.last_name = "Moss";
         customers.update(new_customer(), u);
       }},
      {"customer removed",
       [&] { run("DELETE FROM customers WHERE id = ?", {new_customer().to_string()}); }},
      {"product renamed",
       [&] {
         core::UpdateProduct u;
         u.name = "Gadget";
         products.update(new_product(), u);
       }},
      {"product removed",
       [&] { run("DELETE FROM products WHERE id = ?", {new_product().to_string()}); }},
      {"stock item renamed",
       [&] { run("UPDATE inventory_items SET name = 'Gadget' WHERE sku = ?", {new_item()}); }},
      {"stock item removed",
       [&] { run("DELETE FROM inventory_items WHERE sku = ?", {new_item()}); }},
  };
  auto grow = [&](int n) {
    for (int i = 0; i < n; ++i) {
      new_customer();
      new_product();
      new_item();
    }
  };
  grow(5);
  std::vector<std::map<std::string, int64_t>> short_history;
  for (const auto& op : operations) short_history.push_back(steps_of(op.second));
  grow(100);
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(operations[i].first);
    const auto long_history = steps_of(operations[i].second);
    ASSERT_FALSE(long_history.empty());
    for (const auto& [sql, steps] : long_history) {
      auto before = short_history[i].find(sql);
      ASSERT_NE(before, short_history[i].end()) << sql;
      // Same tolerance as the history test: a few steps either way for where a seek lands.
      EXPECT_LE(std::abs(steps - before->second), 3) << sql;
    }
  }
}

// Each mirror row follows its own entity through a change and a removal, and only that row.
TEST_F(QueryPlanTest, SearchMirrorsFollowTheirEntities) {
  struct Mirror {
    const char* table;
    const char* fts;
    const char* insert;  // ?1 the key, ?2 the searchable word
    const char* change;  // ?1 the key, ?2 the new word
    const char* remove;  // ?1 the key
  };
  const Mirror mirrors[] = {
      {"customers", "customer_fts",
       "INSERT INTO customers (id, email, first_name, last_name) VALUES (?1, ?1 || '@x.test', ?2, "
       "'Lee')",
       "UPDATE customers SET first_name = ?2 WHERE id = ?1", "DELETE FROM customers WHERE id = ?1"},
      {"products", "product_fts", "INSERT INTO products (id, name, slug) VALUES (?1, ?2, ?1)",
       "UPDATE products SET name = ?2 WHERE id = ?1", "DELETE FROM products WHERE id = ?1"},
      {"inventory_items", "inventory_fts",
       "INSERT INTO inventory_items (id, sku, name) VALUES (?1, 'S' || ?1, ?2)",
       "UPDATE inventory_items SET name = ?2 WHERE id = ?1",
       "DELETE FROM inventory_items WHERE id = ?1"},
  };
  for (const Mirror& m : mirrors) {
    SCOPED_TRACE(m.table);
    auto conn = get_pooled_connection(db_);
    // Stock items are keyed by number, customers and products by text.
    auto key = [&](int id) -> SqlParam {
      if (std::string(m.table) == "inventory_items") return int_param(id);
      return std::to_string(id);
    };
    // Two entities share "walnut", so the change and the removal must each touch only the row of
    // key 102.
    execute(*conn, m.insert, {key(101), std::string("walnut")});
    execute(*conn, m.insert, {key(102), std::string("walnut")});
    execute(*conn, m.change, {key(102), std::string("cherry")});
    auto matching = [&](const char* word) {
      // COALESCE gives "" when nothing matches, because `group_concat` returns NULL over no rows.
      auto st = conn->prepare(std::string("SELECT COALESCE(group_concat(entity_id), '') FROM ") +
                              m.fts + " WHERE " + m.fts + " MATCH ?");
      st.bind_text(1, word);
      EXPECT_TRUE(st.step());
      return std::string(st.column_text(0));
    };
    EXPECT_EQ(matching("walnut"), "101");
    EXPECT_EQ(matching("cherry"), "102");
    execute(*conn, m.remove, {key(102)});
    EXPECT_EQ(matching("cherry"), "");
    EXPECT_EQ(matching("walnut"), "101");
    const std::string rows = std::string("SELECT COUNT(*) FROM ") + m.fts;
    // The key is listed as both text and integer, so a row stored in either form is counted. Only
    // 101's row must remain.
    EXPECT_EQ(query_int64(*conn, rows + " WHERE entity_id IN ('101', 101, '102', 102)", {}), 1);
    // The table named with the "_rows" suffix must also keep one row, and only one.
    EXPECT_EQ(query_int64(*conn, rows + "_rows WHERE entity_id IN ('101', 101, '102', 102)", {}),
              1);
  }
}

}  // namespace
}  // namespace veltrane::db
