/*
 * Tests the analytics repository's reports against rows inserted with raw SQL, under a fixed
 * clock, so every report window is known in advance. The helpers customer(), order() and item()
 * insert rows and return their ids, linking items to orders and orders to customers.
 * StockAnalyticsTest adds inventory items, balances and transactions in the same way. The tests
 * check exact decimal results, window boundaries and the comparison with the previous window, the
 * supported time range, batch limits, and that window queries go through an index.
 */
#include "db/repos/analytics.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::TimePeriod;

class AnalyticsTest : public StoreTest {
 protected:
  // Saturday 2025-03-15, mid-morning.
  base::FixedClock now_{ts("2025-03-15T10:00:00Z")};
  // The repository reads now_ rather than the StoreTest clock, so tests can move time with
  // now_.set().
  AnalyticsRepository repo_{db_.pool_handle(), now_};
  // Counter behind the generated order numbers N1, N2, ..., keeping them distinct within a test.
  int next_ = 0;

  // Uses a fresh UUID as both the id and the email stem; the default creation time falls inside
  // the default 30-day window, which makes such a customer count as new.
  std::string customer(const std::string& first = "Ann",
                       const std::string& created = "2025-03-10T00:00:00+00:00") {
    const std::string id = base::Uuid::new_v4().to_string();
    exec(
        "INSERT INTO customers (id, email, first_name, last_name, created_at, updated_at) "
        "VALUES ('" +
        id + "', '" + id + "@x.test', '" + first + "', 'Lee', '" + created + "', '" + created +
        "')");
    return id;
  }
  // Amounts and times are stored as text exactly as given, so tests can store values such as "ten"
  // that the repository must reject when reading.
  std::string order(const std::string& customer_id, const std::string& total,
                    const std::string& created, const std::string& status = "confirmed") {
    const std::string id = base::Uuid::new_v4().to_string();
    exec(
        "INSERT INTO orders (id, order_number, customer_id, status, total_amount, created_at, "
        "updated_at) VALUES ('" +
        id + "', 'N" + std::to_string(++next_) + "', '" + customer_id + "', '" + status + "', '" +
        total + "', '" + created + "', '" + created + "')");
    return id;
  }
  // Each item gets a fresh product id; the line total is passed separately and need not equal
  // quantity times unit price.
  std::string item(const std::string& order_id, const std::string& sku, int qty,
                   const std::string& unit_price, const std::string& total) {
    const std::string id = base::Uuid::new_v4().to_string();
    exec(
        "INSERT INTO order_items (id, order_id, product_id, sku, name, quantity, unit_price, "
        "total) VALUES ('" +
        id + "', '" + order_id + "', '" + base::Uuid::new_v4().to_string() + "', '" + sku +
        "', 'Name " + sku + "', " + std::to_string(qty) + ", '" + unit_price + "', '" + total +
        "')");
    return id;
  }
  // Query with only the period set; every other field keeps its default.
  static core::AnalyticsQuery period(TimePeriod p) {
    core::AnalyticsQuery q;
    q.period = p;
    return q;
  }
  static std::string s(const base::Decimal& d) { return d.to_string(); }
  static std::string s(const std::optional<base::Decimal>& d) {
    return d ? d->to_string() : "<none>";
  }
};

TEST_F(AnalyticsTest, EmptyStoreGivesZeros) {
  // With no rows, every total and growth figure is zero and every list is empty; the default
  // window ends at now and starts 30 days earlier.
  auto summary = repo_.sales_summary({});
  EXPECT_EQ(s(summary.total_revenue), "0");
  EXPECT_EQ(summary.order_count, 0);
  EXPECT_EQ(s(summary.average_order_value), "0");
  EXPECT_EQ(summary.items_sold, 0);
  EXPECT_EQ(s(summary.revenue_growth_percent), "0");
  EXPECT_EQ(s(summary.order_growth_percent), "0");
  EXPECT_EQ(summary.period_end, now_.now());
  EXPECT_EQ(summary.period_start, ts("2025-02-13T10:00:00Z"));
  EXPECT_TRUE(repo_.revenue_by_period({}).empty());
  EXPECT_TRUE(repo_.top_products({}).empty());
  EXPECT_TRUE(repo_.product_performance({}).empty());
  auto m = repo_.customer_metrics({});
  EXPECT_EQ(m.total_customers, 0);
  EXPECT_EQ(s(m.average_lifetime_value), "0");
  EXPECT_EQ(s(m.average_orders_per_customer), "0");
  auto health = repo_.inventory_health();
  EXPECT_EQ(health.total_skus, 0);
  EXPECT_EQ(s(health.total_value), "0");
  EXPECT_TRUE(repo_.low_stock_items(std::nullopt).empty());
  EXPECT_TRUE(repo_.inventory_movement({}).empty());
  auto returns = repo_.return_metrics({});
  EXPECT_EQ(returns.total_returns, 0);
  EXPECT_EQ(s(returns.return_rate_percent), "0");
  EXPECT_TRUE(returns.returns_by_reason.empty());
  // A forecast still yields one entry per requested period on an empty store, and zero periods
  // yield none.
  auto forecast = repo_.revenue_forecast(3, core::TimeGranularity::kMonth);
  ASSERT_EQ(forecast.size(), 3u);
  EXPECT_EQ(s(forecast[2].upper_bound), "0.00");
  EXPECT_TRUE(repo_.revenue_forecast(0, core::TimeGranularity::kDay).empty());
}

TEST_F(AnalyticsTest, SummaryAveragesExactlyAndComparesWithThePreviousWindow) {
  auto c = customer();
  auto o1 = order(c, "100", "2025-03-14T09:00:00+00:00");
  order(c, "151", "2025-03-13T09:00:00+00:00");
  order(c, "999", "2025-03-12T09:00:00+00:00", "cancelled");
  order(customer(), "50", "2025-01-20T00:00:00+00:00");
  item(o1, "A", 3, "10", "30");
  auto summary = repo_.sales_summary(period(TimePeriod::kLast30Days));
  // The current window holds 100 and 151, with the cancelled 999 left out; the previous window
  // holds 50. So revenue is 251, the average is 125.5 exactly, revenue growth is (251 - 50) / 50 ×
  // 100 = 402, and two orders against one gives 100.
  EXPECT_EQ(s(summary.total_revenue), "251");
  EXPECT_EQ(s(summary.average_order_value), "125.5");
  EXPECT_EQ(summary.order_count, 2);
  EXPECT_EQ(summary.items_sold, 3);
  EXPECT_EQ(summary.unique_customers, 1);
  EXPECT_EQ(*summary.revenue_growth_percent, dec("402"));
  EXPECT_EQ(*summary.order_growth_percent, dec("100"));

  // The previous window: 150.00 against 100.00, three orders against two.
  exec("DELETE FROM order_items; DELETE FROM orders");
  for (const char* t : {"50.00", "50.00", "50.00"}) order(c, t, "2025-03-10T00:00:00+00:00");
  for (const char* t : {"60.00", "40.00"}) order(c, t, "2025-02-10T00:00:00+00:00");
  summary = repo_.sales_summary(period(TimePeriod::kLast30Days));
  // (150 - 100) / 100 × 100 = 50 and (3 - 2) / 2 × 100 = 50.
  EXPECT_EQ(*summary.revenue_growth_percent, dec("50"));
  EXPECT_EQ(*summary.order_growth_percent, dec("50"));
}

TEST_F(AnalyticsTest, WindowEdges) {
  auto c = customer();
  // Exactly at the window's start: in the window, not in the previous one.
  order(c, "10", "2025-02-13T10:00:00+00:00");
  auto summary = repo_.sales_summary({});
  EXPECT_EQ(summary.order_count, 1);
  // With nothing in the previous window and one order now, order growth is reported as 100 rather
  // than left undefined.
  EXPECT_EQ(*summary.order_growth_percent, dec("100"));
  // Yesterday ends at 23:59:59 without a fraction.
  order(c, "5", "2025-03-14T23:59:59.500+00:00");
  order(c, "7", "2025-03-14T00:00:00+00:00");
  auto yesterday = repo_.sales_summary(period(TimePeriod::kYesterday));
  // The order at 23:59:59.500 falls after this end, so yesterday's revenue is only the 7 from
  // midnight.
  EXPECT_EQ(yesterday.period_end, ts("2025-03-14T23:59:59Z"));
  EXPECT_EQ(s(yesterday.total_revenue), "7");
  // LastQuarter is the 90 days just before ThisQuarter.
  auto [this_start, this_end] = repo_.resolve_period(period(TimePeriod::kThisQuarter));
  auto [last_start, last_end] = repo_.resolve_period(period(TimePeriod::kLastQuarter));
  EXPECT_EQ(last_end, this_start);
  EXPECT_EQ(this_end, now_.now());
  // 180 days before now: ThisQuarter runs from 90 days before now to now, and LastQuarter covers
  // the 90 days before that.
  EXPECT_EQ(last_start, ts("2024-09-16T10:00:00Z"));
  auto [month_start, month_end] = repo_.resolve_period(period(TimePeriod::kLastMonth));
  // LastMonth is the whole previous calendar month, ending on its last whole second.
  EXPECT_EQ(month_start, ts("2025-02-01T00:00:00Z"));
  EXPECT_EQ(month_end, ts("2025-02-28T23:59:59Z"));
}

TEST_F(AnalyticsTest, WindowOutsideTheTimeRangeIsAValidationError) {
  constexpr const char* kOutside =
      "Validation error: Report window lies outside the supported time range (years 0000 to "
      "9999)";
  core::AnalyticsQuery everything;
  everything.period = TimePeriod::kCustom;
  everything.custom_range.emplace(ts("0000-01-01T00:00:00Z"), ts("9999-12-31T23:59:59Z"));
  // The window itself fits; the previous window of the same length does not.
  EXPECT_NO_THROW(repo_.top_products(everything));
  EXPECT_EQ(error_text([&] { repo_.sales_summary(everything); }), kOutside);
  now_.set(ts("0000-01-10T00:00:00Z"));
  // Ten days into year 0000, the default 30-day window itself starts before the range, while a
  // Today window still fits.
  EXPECT_EQ(error_text([&] { repo_.sales_summary({}); }), kOutside);
  EXPECT_EQ(error_text([&] { repo_.customer_metrics({}); }), kOutside);
  EXPECT_EQ(error_text([&] { repo_.demand_forecast({}, 30); }), kOutside);
  EXPECT_NO_THROW(repo_.sales_summary(period(TimePeriod::kToday)));
  // Beyond year 9999 the clock itself is outside.
  now_.set(*base::Timestamp::from_civil({10000, 1, 2, 0, 0, 0, 0}));
  // Once now is past year 9999, even a Today window fails.
  EXPECT_EQ(error_text([&] { repo_.order_status_breakdown(period(TimePeriod::kToday)); }),
            kOutside);
}

TEST_F(AnalyticsTest, UnreadableAmountFailsTheSummary) {
  auto c = customer();
  order(c, "10", "2025-03-14T00:00:00+00:00");
  // This order falls in the previous 30-day window, not the current one.
  order(c, "ten", "2025-02-01T00:00:00+00:00");
  // Not 100 % growth over a previous window read as empty.
  EXPECT_EQ(error_text([&] { repo_.sales_summary({}); }),
            "Validation error: Invalid decimal: unknown character");
}

TEST_F(AnalyticsTest, RevenueGrowthBeyondTheDecimalRangeIsAbsent) {
  auto c = customer();
  // A tiny previous revenue and a huge current one make the growth ratio too large for the decimal
  // type, so growth is absent rather than an error.
  order(c, "0.0000000000000000000000000001", "2025-02-01T00:00:00+00:00");
  order(c, "79228162514264337593543950335", "2025-03-14T00:00:00+00:00");
  EXPECT_FALSE(repo_.sales_summary({}).revenue_growth_percent);
}

TEST_F(AnalyticsTest, TopListsOrderByTheExactAmount) {
  auto a = customer("Ann");
  auto b = customer("Bob");
  auto o1 = order(a, "100.00", "2025-03-14T00:00:00+00:00");
  auto o2 = order(b, "9.50", "2025-03-14T01:00:00+00:00");
  // BIG earns 100.00 in one line. SMALL has two lines of 4.75 in a single order, 9.50 in all, so
  // it ranks second with two units and one order.
  item(o1, "BIG", 1, "100.00", "100.00");
  item(o2, "SMALL", 1, "4.50", "4.75");
  item(o2, "SMALL", 1, "5.00", "4.75");
  auto products = repo_.top_products({});
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].sku, "BIG");
  EXPECT_EQ(products[1].sku, "SMALL");
  // 4.75 is both 9.50 over two units and the mean of the unit prices 4.50 and 5.00.
  EXPECT_EQ(s(products[1].average_price), "4.75");
  EXPECT_EQ(products[1].units_sold, 2);
  EXPECT_EQ(products[1].order_count, 1);
  auto customers = repo_.top_customers({});
  ASSERT_EQ(customers.size(), 2u);
  // The name joins first and last name; Ann ranks first with 100.00 against Bob's 9.50.
  EXPECT_EQ(customers[0].name, "Ann Lee");
  EXPECT_EQ(s(customers[1].average_order_value), "9.50");
  core::AnalyticsQuery one;
  one.limit = 1;
  EXPECT_EQ(repo_.top_customers(one).size(), 1u);
  // A limit of zero returns an empty list, not a default number of rows.
  one.limit = 0;
  EXPECT_TRUE(repo_.top_products(one).empty());
  auto perf = repo_.product_performance({});
  EXPECT_EQ(perf[0].sku, "BIG");
  // With no sales in the previous window, product revenue growth is reported as 0, unlike the
  // summary's order growth of 100 for the same case.
  EXPECT_EQ(s(perf[0].revenue_growth_percent), "0");
}

TEST_F(AnalyticsTest, CustomerMetricsAreExactAverages) {
  // A was created well before the window and B and C inside it, so two customers are new; C has no
  // orders.
  auto a = customer("A", "2024-01-01T00:00:00+00:00");
  auto b = customer("B");
  customer("C");
  order(a, "100", "2024-06-01T00:00:00+00:00");
  order(a, "51", "2024-06-02T00:00:00+00:00", "cancelled");
  order(b, "151", "2025-03-14T00:00:00+00:00");
  auto m = repo_.customer_metrics({});
  EXPECT_EQ(m.total_customers, 3);
  EXPECT_EQ(m.new_customers, 2);
  EXPECT_EQ(m.returning_customers, 1);
  // 125.5 is (100 + 151) / 2 with A's cancelled 51 left out; the averages keep their fraction
  // instead of rounding.
  EXPECT_EQ(s(m.average_lifetime_value), "125.5");
  EXPECT_EQ(s(m.average_orders_per_customer), "1.5");
}

TEST_F(AnalyticsTest, RevenueByIsoWeekAndStatusBreakdown) {
  auto c = customer();
  // 2024-12-30 is a Monday in ISO week 2025-W01, and 2021-01-01 a Friday in ISO week 2020-W53, so
  // the label follows the ISO week-year, not the calendar year.
  order(c, "10", "2024-12-30T12:00:00+00:00");
  order(c, "5.5", "2021-01-01T12:00:00+00:00");
  order(c, "1", "2021-01-01T13:00:00+00:00", "weird");
  // AllTime reaches back to the 2021 orders.
  core::AnalyticsQuery q = period(TimePeriod::kAllTime);
  q.granularity = core::TimeGranularity::kWeek;
  auto buckets = repo_.revenue_by_period(q);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].period, "2020-W53");
  // The bucket adds 5.5 and the 1 of the order with the unknown status, so revenue is not filtered
  // by status; the breakdown below counts that order only in its total.
  EXPECT_EQ(s(buckets[0].revenue), "6.5");
  EXPECT_EQ(buckets[0].order_count, 2);
  // Here the bucket start equals the first order's time, not the Monday that begins the ISO week.
  EXPECT_EQ(buckets[0].period_start, ts("2021-01-01T12:00:00Z"));
  EXPECT_EQ(buckets[1].period, "2025-W01");
  auto b = repo_.order_status_breakdown(q);
  EXPECT_EQ(b.confirmed, 2);
  EXPECT_EQ(b.total, 3);
}

TEST_F(AnalyticsTest, WindowsAreReadThroughAnIndex) {
  for (const char* table : {"orders", "returns"}) {
    auto conn = get_pooled_connection(db_);
    // Uses the same range filter as the report windows; the plan must name each table's created_at
    // index.
    auto st = conn->prepare(std::string("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM ") + table +
                            " WHERE created_at >= ?1 AND created_at <= ?2");
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + "\n";
    EXPECT_NE(plan.find(std::string("idx_") + table + "_created_at"), std::string::npos) << plan;
  }
}

TEST_F(AnalyticsTest, BatchOfAtMostOneThousand) {
  // Default-constructed queries: exactly 1000 are accepted, and one more is refused with the size
  // in the message.
  std::vector<core::AnalyticsQuery> queries(1000);
  EXPECT_EQ(repo_.batch_sales_summary(queries).size(), 1000u);
  queries.emplace_back();
  EXPECT_EQ(error_text([&] { repo_.batch_sales_summary(queries); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
}

TEST_F(AnalyticsTest, ReturnMetrics) {
  auto c = customer();
  std::vector<std::string> orders;
  // Twelve orders in the window and three returns give a return rate of 3 / 12 = 25 %.
  for (int i = 0; i < 12; ++i) orders.push_back(order(c, "10", "2025-03-14T00:00:00+00:00"));
  auto line = item(orders[0], "MUG", 4, "2.50", "10.00");
  const char* reasons[] = {"defective", "defective", "other"};
  for (int i = 0; i < 3; ++i) {
    const std::string r = base::Uuid::new_v4().to_string();
    exec(
        "INSERT INTO returns (id, order_id, customer_id, reason, refund_amount, created_at) "
        "VALUES ('" +
        r + "', '" + orders[i] + "', '" + c + "', '" + reasons[i] +
        "', '2.50', '2025-03-14T01:00:00+00:00')");
    exec(
        "INSERT INTO return_items (id, return_id, order_item_id, sku, name, quantity, "
        "refund_amount) VALUES ('" +
        base::Uuid::new_v4().to_string() + "', '" + r + "', '" + line +
        "', 'MUG', 'Mug', 1, '2.50')");
  }
  auto m = repo_.return_metrics({});
  EXPECT_EQ(m.total_returns, 3);
  EXPECT_EQ(s(m.return_rate_percent), "25");
  // Three refunds of 2.50.
  EXPECT_EQ(s(m.total_refunded), "7.50");
  ASSERT_EQ(m.returns_by_reason.size(), 2u);
  EXPECT_EQ(m.returns_by_reason[0].reason, "defective");
  // "defective" is 2 of the 3 returns; its share is kept as an exact decimal and checked against
  // 200 / 3.
  EXPECT_NEAR(m.returns_by_reason[0].percentage.to_double(), 200.0 / 3, 1e-12);
  ASSERT_EQ(m.top_returned_skus.size(), 1u);
  // Units sold come from the order line's quantity of 4, and three returned units against it give
  // 75 %.
  EXPECT_EQ(m.top_returned_skus[0].units_sold, 4);
  EXPECT_EQ(s(m.top_returned_skus[0].return_rate_percent), "75");
}

class StockAnalyticsTest : public AnalyticsTest {
 protected:
  // Inserts an inventory item and reads back its generated id through count(), which returns the
  // query's single integer.
  int64_t stock_item(const std::string& sku) {
    exec("INSERT INTO inventory_items (sku, name) VALUES ('" + sku + "', 'Item " + sku + "')");
    return count("SELECT id FROM inventory_items WHERE sku = '" + sku + "'");
  }
  // Creates the location if it is missing, so several balances can share it. reorder is spliced in
  // raw, so callers pass a quoted number or NULL.
  void balance(int64_t item, int location, const std::string& on_hand, const std::string& allocated,
               const std::string& reorder) {
    exec("INSERT OR IGNORE INTO inventory_locations (id, name, code) VALUES (" +
         std::to_string(location) + ", 'L', 'L" + std::to_string(location) + "')");
    exec(
        "INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand, "
        "quantity_allocated, reorder_point) VALUES (" +
        std::to_string(item) + ", " + std::to_string(location) + ", '" + on_hand + "', '" +
        allocated + "', " + reorder + ")");
  }
  // Quantities are signed, with receipts positive and shipments and sales negative; the default
  // time lies in the default window.
  void movement(int64_t item, const std::string& type, const std::string& qty,
                const std::string& when = "2025-03-10T00:00:00+00:00") {
    exec(
        "INSERT INTO inventory_transactions (item_id, transaction_type, quantity, created_at) "
        "VALUES (" +
        std::to_string(item) + ", '" + type + "', '" + qty + "', '" + when + "')");
  }
};

TEST_F(StockAnalyticsTest, HealthAndLowStock) {
  auto a = stock_item("A");
  auto b = stock_item("B");
  auto c = stock_item("C");
  stock_item("EMPTY");
  balance(a, 1, "10", "0", "'10'");     // at the reorder point: low
  balance(a, 2, "5", "1", "'9'");       // low
  balance(b, 1, "0", "0", "NULL");      // out
  balance(c, 1, "50", "48.0", "NULL");  // above the default 10: in stock
  exec("INSERT INTO products (id, name, slug) VALUES ('p', 'P', 'p')");
  exec(
      "INSERT INTO product_variants (id, product_id, sku, name, price, cost) VALUES "
      "('v', 'p', 'A', 'A', '3.00', '1.50')");
  // A's on-hand total is 10 + 5 = 15 and its variant costs 1.50, giving the 22.50 total value; no
  // other SKU has a cost.
  auto h = repo_.inventory_health();
  EXPECT_EQ(h.total_skus, 4);
  EXPECT_EQ(h.in_stock_skus, 1);
  EXPECT_EQ(h.low_stock_skus, 2);
  EXPECT_EQ(h.out_of_stock_skus, 1);
  EXPECT_EQ(s(h.total_value), "22.50");
  auto low = repo_.low_stock_items(std::nullopt);
  // A has 14 available, above the default threshold of 10.
  ASSERT_EQ(low.size(), 3u);
  // Available is on hand minus allocated: B 0, EMPTY 0 with no balance rows, and C 50 - 48.0 =
  // 2.0, listed from least available.
  EXPECT_EQ(low[0].sku, "B");
  EXPECT_EQ(low[1].sku, "EMPTY");
  EXPECT_EQ(s(low[1].available), "0");
  EXPECT_EQ(s(low[1].reorder_point), "<none>");
  EXPECT_EQ(low[2].sku, "C");
  EXPECT_EQ(s(low[2].available), "2.0");
  // With a threshold of 20, A's 14 also qualifies and comes last; its on_hand adds both locations.
  auto wide = repo_.low_stock_items(dec("20"));
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide.back().sku, "A");
  EXPECT_EQ(s(wide.back().on_hand), "15");
  EXPECT_EQ(s(wide.back().reorder_point), "10");
  // A negative threshold matches nothing, since no available quantity here is below zero.
  EXPECT_EQ(repo_.low_stock_items(dec("-1")).size(), 0u);
}

TEST_F(StockAnalyticsTest, MovementCountsTheStorageTypes) {
  auto a = stock_item("A");
  auto b = stock_item("B");
  auto z = stock_item("Z");
  movement(a, "receipt", "40");
  movement(a, "shipment", "-10");
  movement(a, "return", "2");
  movement(a, "cycle_count", "-2");
  movement(b, "sale", "-40");
  movement(z, "adjustment_in", "5");
  movement(z, "adjustment_out", "-5");
  // Lies outside the default window, so it is ignored.
  movement(a, "receipt", "999", "2020-01-01T00:00:00+00:00");
  auto moves = repo_.inventory_movement({});
  // Z, with only adjustment_in and adjustment_out rows, gets no entry.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].sku, "B");
  EXPECT_EQ(moves[0].net_change, -40);
  EXPECT_EQ(moves[0].units_sold, 40);
  EXPECT_EQ(moves[1].units_received, 40);
  EXPECT_EQ(moves[1].units_sold, 10);
  EXPECT_EQ(moves[1].units_returned, 2);
  EXPECT_EQ(moves[1].units_adjusted, -2);
  // 40 - 10 + 2 - 2 = 30, with the cycle count reported as the adjustment.
  EXPECT_EQ(moves[1].net_change, 30);
}

TEST_F(StockAnalyticsTest, DemandForecast) {
  auto a = stock_item("A");
  auto b = stock_item("B");
  auto c = stock_item("C");
  // A's stock is 100 + (100 - 10) = 190 available across two locations.
  balance(a, 1, "100", "0", "NULL");
  balance(a, 2, "100", "10", "NULL");
  movement(a, "shipment", "-45");
  balance(b, 1, "20", "0", "NULL");
  movement(b, "sale", "-60");
  movement(b, "sale", "-600", "2025-01-01T00:00:00+00:00");
  balance(c, 1, "500", "0", "NULL");
  // Daily demand is recent outbound quantity over 30 days: B 60 / 30 = 2 and A 45 / 30 = 1.5. B's
  // older sale of 600 lies outside that window.
  auto f = repo_.demand_forecast(std::nullopt, 10);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].sku, "B");
  EXPECT_EQ(s(f[0].average_daily_demand), "2");
  // B's 20 in stock at 2 a day lasts 10 days.
  EXPECT_EQ(*f[0].days_until_stockout, 10);
  EXPECT_EQ(s(f[0].recommended_reorder_qty), "60");
  EXPECT_EQ(f[0].trend, core::DemandTrend::kRising);
  EXPECT_EQ(s(f[1].average_daily_demand), "1.5");
  EXPECT_EQ(s(f[1].current_stock), "190");
  EXPECT_EQ(s(f[1].forecasted_demand), "15.0");
  // 190 / 1.5 = 126.67, cut to 126 days; the forecast for the 10-day horizon is 1.5 × 10 = 15.0.
  EXPECT_EQ(*f[1].days_until_stockout, 126);
  // A, with stock for far longer than the horizon, gets no reorder quantity.
  EXPECT_FALSE(f[1].recommended_reorder_qty);
  EXPECT_EQ(f[1].trend, core::DemandTrend::kRising);
  EXPECT_EQ(s(f[1].confidence), "0.7");
  // C has stock but no movements, so it yields no forecast even when asked for by name; an empty
  // SKU list means every SKU.
  auto only = repo_.demand_forecast(std::vector<std::string>{"C"}, 1);
  EXPECT_TRUE(only.empty());
  EXPECT_EQ(repo_.demand_forecast(std::vector<std::string>{}, 1).size(), 2u);
}

TEST_F(AnalyticsTest, RevenueForecastAveragesTheBuckets) {
  auto c = customer();
  order(c, "60", "2025-03-01T00:00:00+00:00");
  order(c, "40", "2025-03-02T00:00:00+00:00");
  auto f = repo_.revenue_forecast(3, core::TimeGranularity::kHour);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].period, "Period +1");
  EXPECT_EQ(f[2].period, "Period +3");
  // The bounds are 85 % and 115 % of the forecast: 100 × 0.85 = 85.00 and 100 × 1.15 = 115.00.
  EXPECT_EQ(s(f[0].forecasted_revenue), "100");
  EXPECT_EQ(s(f[0].lower_bound), "85.00");
  EXPECT_EQ(s(f[0].upper_bound), "115.00");
  EXPECT_EQ(f[0].based_on_periods, 12u);
  auto daily = repo_.revenue_forecast(1, core::TimeGranularity::kDay);
  // With daily buckets, the 60 and 40 fall on separate days and average to 50.
  EXPECT_EQ(s(daily[0].forecasted_revenue), "50");
  EXPECT_EQ(daily[0].based_on_periods, 3u);
}

}  // namespace
}  // namespace veltrane::db
