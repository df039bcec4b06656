/*
 * Builds reporting figures from the orders, order items, customers, inventory and returns tables:
 * sales summaries, period revenue, top products and customers, stock health, movement, return
 * rates and simple forecasts. Most methods first turn the query into a start and end through
 * resolve_period, which reads the injected clock. bound then converts those edges to RFC3339
 * texts, and the SQL compares them with stored created_at texts. Money is summed in SQL by
 * decimal_sum into text and parsed into exact Decimals, while counts are read only from integer
 * columns. Every query runs on one pooled connection inside mapped.
 */
#include "db/repos/analytics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/decimal_guard.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using base::Decimal;
using base::Timestamp;
constexpr std::string_view kLabel = "analytics";
constexpr int64_t kDay = 86400;

// A window is compared with stored date-time texts, which hold four-digit years only.
[[noreturn]] void window_out_of_range() {
  throw core::CommerceError::validation_error(
      "Report window lies outside the supported time range (years 0000 to 9999)");
}

// Moves a timestamp by whole seconds. Leaving the representable range raises the same validation
// error as a window outside four-digit years.
Timestamp shift(const Timestamp& t, int64_t seconds) {
  auto moved = t.checked_add_seconds(seconds);
  if (!moved) window_out_of_range();
  return *moved;
}

// Places the given hour, minute and second, with zero nanoseconds, on date d; used for the
// 23:59:59 end of a closed day.
Timestamp at(const base::Date& d, unsigned hour, unsigned minute, unsigned second) {
  auto t = Timestamp::from_civil({d.year(), d.month(), d.day(), hour, minute, second, 0});
  if (!t) window_out_of_range();
  return *t;
}

base::Date date_of(int64_t year, unsigned month, unsigned day) {
  auto d = base::Date::from_ymd(year, month, day);
  if (!d) window_out_of_range();
  return *d;
}

// Window edges are compared as text against stored texts, and text order matches time order only
// while both sides have four-digit years, so any other year is refused before SQL runs.
std::string bound(const Timestamp& t) {
  if (!t.has_four_digit_year()) window_out_of_range();
  return datetime_to_rfc3339(t);
}

Decimal column_decimal(std::string_view text, std::string_view column) {
  return parse_decimal_field(text, kLabel, column);
}

// Checked division; a result outside the Decimal range becomes decimal_overflow, and product below
// does the same for multiplication.
Decimal quotient(const Decimal& a, const Decimal& b) {
  auto q = a.checked_div(b);
  if (!q) throw core::decimal_overflow();
  return *q;
}

Decimal product(const Decimal& a, const Decimal& b) {
  auto p = a.checked_mul(b);
  if (!p) throw core::decimal_overflow();
  return *p;
}

// sum / count, 0 without any.
Decimal average(const Decimal& sum, int64_t count) {
  if (count <= 0) return Decimal();
  return quotient(sum, Decimal::from_i64(count));
}

// These readers are strict: a stored type other than the expected integer or text raises
// wrong_type naming the column instead of letting SQLite convert it. A SUM that comes out as a
// real therefore fails here.
int64_t count_at(const Statement& st, int i) {
  if (st.column_type(i) != StoredType::Integer) {
    throw SqliteError::wrong_type(i, std::string(st.column_name(i)), st.column_type(i));
  }
  return st.column_int64(i);
}

std::string text_at(const Statement& st, int i) {
  if (st.column_type(i) != StoredType::Text) {
    throw SqliteError::wrong_type(i, std::string(st.column_name(i)), st.column_type(i));
  }
  return std::string(st.column_text(i));
}

std::optional<std::string> optional_text_at(const Statement& st, int i) {
  if (st.is_null(i)) return std::nullopt;
  return text_at(st, i);
}

Statement prepare(Connection& conn, std::string_view sql, std::vector<SqlParam> params) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  return st;
}

// Expects at least one row and reads only its first column. Aggregate queries without GROUP BY
// always return one row, so no_rows signals an unexpected result.
int64_t single_count(Connection& conn, std::string_view sql, std::vector<SqlParam> params) {
  auto st = prepare(conn, sql, std::move(params));
  if (!st.step()) throw SqliteError::no_rows();
  return count_at(st, 0);
}

std::string single_text(Connection& conn, std::string_view sql, std::vector<SqlParam> params) {
  auto st = prepare(conn, sql, std::move(params));
  if (!st.step()) throw SqliteError::no_rows();
  return text_at(st, 0);
}

// Moves the date back three days and then forward to the next Thursday, which is the Thursday of
// the date's ISO week. That Thursday's year is the week-year, and its day of year gives the week
// number: day 10 gives (10 - 1) / 7 + 1 = 2, zero-padded to "W02".
constexpr std::string_view kWeekKey =
    "strftime('%Y', created_at, '-3 days', 'weekday 4') || '-W' || substr('0' || "
    "((strftime('%j', created_at, '-3 days', 'weekday 4') - 1) / 7 + 1), -2, 2)";

// Returns an SQL expression that is spliced into the query text, not bound as a parameter. Each
// key is zero-padded so that text order equals time order.
std::string_view bucket_key(core::TimeGranularity g) {
  switch (g) {
    case core::TimeGranularity::kHour:
      return "strftime('%Y-%m-%d %H:00', created_at)";
    case core::TimeGranularity::kDay:
      return "strftime('%Y-%m-%d', created_at)";
    case core::TimeGranularity::kWeek:
      return kWeekKey;
    case core::TimeGranularity::kMonth:
      return "strftime('%Y-%m', created_at)";
    case core::TimeGranularity::kQuarter:
      // Month 7 gives (7 - 1) / 3 + 1 = 3, so the key is "YYYY-Q3".
      return "strftime('%Y', created_at) || '-Q' || ((CAST(strftime('%m', created_at) AS "
             "INTEGER) - 1) / 3 + 1)";
    case core::TimeGranularity::kYear:
      return "strftime('%Y', created_at)";
  }
  // Reached only for a value outside the enumeration, which is then grouped by day.
  return "strftime('%Y-%m-%d', created_at)";
}

// Percent of part in whole, exact; 0 when the whole is 0.
Decimal percent(int64_t part, int64_t whole) {
  if (whole <= 0) return Decimal();
  // Multiplying by 100 before dividing keeps the result exact where the quotient allows it: part 3
  // of whole 8 gives 300 / 8 = 37.5.
  return quotient(product(Decimal::from_i64(part), Decimal::from_i64(100)),
                  Decimal::from_i64(whole));
}

// An absolute value taken on the text, so that stored decimals stay exact.
constexpr std::string_view kAbsQuantity =
    "CASE WHEN substr(it.quantity, 1, 1) = '-' THEN substr(it.quantity, 2) ELSE it.quantity END";

}  // namespace

// Every window ends at or before the clock's current time except a custom one. Windows that end
// now use an inclusive end, and shifts that leave the timestamp range raise a validation error.
std::pair<Timestamp, Timestamp> AnalyticsRepository::resolve_period(
    const core::AnalyticsQuery& query) const {
  const Timestamp now = clock_->now();
  const base::Date today = now.date();
  using P = core::TimePeriod;
  // A query with no period reports the last 30 days.
  switch (query.period.value_or(P::kLast30Days)) {
    case P::kToday:
      return {Timestamp::midnight(today), now};
    case P::kYesterday: {
      // Yesterday is taken as the date one day before now, from its midnight to 23:59:59.
      const base::Date d = shift(now, -kDay).date();
      return {Timestamp::midnight(d), at(d, 23, 59, 59)};
    }
    case P::kLast7Days:
      return {shift(now, -7 * kDay), now};
    case P::kLast30Days:
      return {shift(now, -30 * kDay), now};
    case P::kThisMonth:
      return {Timestamp::midnight(date_of(today.year(), today.month(), 1)), now};
    case P::kLastMonth: {
      // In January the previous month is December of the previous year. days_in_month gives its
      // last day, so the window runs from the 1st at midnight to that day at 23:59:59.
      const int64_t year = today.month() == 1 ? today.year() - 1 : today.year();
      const unsigned month = today.month() == 1 ? 12 : today.month() - 1;
      const base::Date first = date_of(year, month, 1);
      const base::Date last = date_of(year, month, base::days_in_month(year, month));
      return {Timestamp::midnight(first), at(last, 23, 59, 59)};
    }
    case P::kThisQuarter:
      return {shift(now, -90 * kDay), now};
    case P::kLastQuarter:
      // The 90 days just before ThisQuarter's window.
      return {shift(now, -180 * kDay), shift(now, -90 * kDay)};
    case P::kThisYear:
      return {Timestamp::midnight(date_of(today.year(), 1, 1)), now};
    case P::kLastYear:
      return {shift(now, -365 * kDay), now};
    case P::kAllTime:
      return {Timestamp::midnight(date_of(2000, 1, 1)), now};
    case P::kCustom:
      // A custom period with no range, or with a missing edge, fills that edge from the
      // 30-days-to-now default.
      if (!query.custom_range) return {shift(now, -30 * kDay), now};
      return {query.custom_range->first.value_or(shift(now, -30 * kDay)),
              query.custom_range->second.value_or(now)};
  }
  return {shift(now, -30 * kDay), now};
}

// Reports revenue, order count, distinct customers and items sold in the window, each counted only
// over orders that are neither cancelled nor refunded. The figures are then compared against the
// window of equal length just before it.
core::SalesSummary AnalyticsRepository::sales_summary(const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  return mapped([&, start = start, end = end] {
    core::SalesSummary s;
    s.period_start = start;
    s.period_end = end;
    std::string revenue;
    {
      auto st = prepare(*conn,
                        "SELECT decimal_sum(total_amount) AS revenue, COUNT(*) AS order_count,\n"
                        "       COUNT(DISTINCT customer_id) AS unique_customers\n"
                        "FROM orders\n"
                        "WHERE created_at >= ?1 AND created_at <= ?2\n"
                        "  AND status NOT IN ('cancelled', 'refunded')",
                        {bound(start), bound(end)});
      if (!st.step()) throw SqliteError::no_rows();
      revenue = text_at(st, 0);
      s.order_count = count_at(st, 1);
      s.unique_customers = count_at(st, 2);
    }
    // items_sold must come back as an integer sum, because count_at refuses a real.
    s.items_sold = single_count(*conn,
                                "SELECT COALESCE(SUM(oi.quantity), 0)\n"
                                "FROM order_items oi\n"
                                "JOIN orders o ON oi.order_id = o.id\n"
                                "WHERE o.created_at >= ?1 AND o.created_at <= ?2\n"
                                "  AND o.status NOT IN ('cancelled', 'refunded')",
                                {bound(start), bound(end)});
    // The previous window has the same length and ends where this one starts (exclusive).
    const int64_t span_nanos_hi = end.unix_seconds() - start.unix_seconds();
    // The span is split into seconds and nanoseconds and subtracted in two checked steps. A
    // one-day window from start S gives a previous start of S minus 86400 seconds.
    const int64_t span_nanos_lo =
        static_cast<int64_t>(end.subsec_nanos()) - static_cast<int64_t>(start.subsec_nanos());
    auto previous_start = start.checked_add_seconds(-span_nanos_hi);
    if (previous_start) previous_start = previous_start->checked_add_nanos(-span_nanos_lo);
    if (!previous_start) window_out_of_range();
    std::string previous_revenue;
    int64_t previous_count;
    {
      // The previous window excludes its end, so an order stamped exactly at start is counted only
      // in the current window.
      auto st = prepare(*conn,
                        "SELECT decimal_sum(total_amount) AS revenue, COUNT(*) AS order_count\n"
                        "FROM orders\n"
                        "WHERE created_at >= ?1 AND created_at < ?2\n"
                        "  AND status NOT IN ('cancelled', 'refunded')",
                        {bound(*previous_start), bound(start)});
      if (!st.step()) throw SqliteError::no_rows();
      previous_revenue = text_at(st, 0);
      previous_count = count_at(st, 1);
    }
    s.total_revenue = column_decimal(revenue, "revenue");
    const Decimal previous = column_decimal(previous_revenue, "previous_revenue");
    // Growth is (current - previous) / previous * 100: a previous 200 and a current 250 give 25.
    if (!previous.is_zero()) {
      auto diff = s.total_revenue.checked_sub(previous);
      std::optional<Decimal> growth;
      if (diff) growth = diff->checked_div(previous);
      if (growth) growth = growth->checked_mul(Decimal::from_i64(100));
      s.revenue_growth_percent = growth;  // absent beyond the decimal range
    } else {
      // With no previous revenue, growth is 0 when there is still none and 100 when any revenue
      // appeared.
      s.revenue_growth_percent = Decimal::from_i64(s.total_revenue.is_zero() ? 0 : 100);
    }
    // Order growth is computed in floating point: 8 previous orders and 10 now give 25.0. With no
    // previous orders it is 100 if there are any orders now, otherwise 0.
    if (previous_count > 0) {
      const double growth = static_cast<double>(s.order_count - previous_count) /
                            static_cast<double>(previous_count) * 100.0;
      s.order_growth_percent = Decimal::from_double(growth);
    } else {
      s.order_growth_percent = Decimal::from_i64(s.order_count > 0 ? 100 : 0);
    }
    s.average_order_value = average(s.total_revenue, s.order_count);
    return s;
  });
}

std::vector<core::SalesSummary> AnalyticsRepository::batch_sales_summary(
    const std::vector<core::AnalyticsQuery>& queries) {
  // More than 1000 queries are refused before any work is done. Each query then runs through its
  // own sales_summary call, which reads the clock and takes a connection itself.
  if (queries.size() > 1000) {
    throw core::CommerceError::validation_error("Batch size " + std::to_string(queries.size()) +
                                                " exceeds maximum of 1000");
  }
  std::vector<core::SalesSummary> out;
  out.reserve(queries.size());
  for (const auto& q : queries) out.push_back(sales_summary(q));
  return out;
}

std::vector<core::RevenueByPeriod> AnalyticsRepository::revenue_by_period(
    const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  // Without a granularity, revenue is grouped by day. The same key text appears in both SELECT and
  // GROUP BY, so each row's period string is its group key.
  const std::string key(bucket_key(query.granularity.value_or(core::TimeGranularity::kDay)));
  const std::string sql = "SELECT " + key +
                          " AS period, decimal_sum(total_amount) AS revenue, COUNT(*) AS "
                          "order_count, MIN(created_at) AS period_start\n"
                          "FROM orders\n"
                          "WHERE created_at >= ?1 AND created_at <= ?2\n"
                          "  AND status NOT IN ('cancelled', 'refunded')\n"
                          "GROUP BY " +
                          key + "\nORDER BY period";
  return mapped([&, start = start, end = end] {
    auto st = prepare(*conn, sql, {bound(start), bound(end)});
    std::vector<core::RevenueByPeriod> out;
    while (st.step()) {
      core::RevenueByPeriod r;
      r.period = text_at(st, 0);
      r.revenue = column_decimal(text_at(st, 1), "revenue");
      r.order_count = count_at(st, 2);
      r.period_start = start;
      // The earliest order time in the bucket becomes period_start. If that text does not parse,
      // the window start stays in its place.
      try {
        r.period_start = base::parse_rfc3339(text_at(st, 3));
      } catch (const base::TimeParseError&) {
      }
      out.push_back(std::move(r));
    }
    return out;
  });
}

std::vector<core::TopProduct> AnalyticsRepository::top_products(const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  const uint32_t limit = query.limit.value_or(10);
  return mapped([&, start = start, end = end] {
    // Grouped in SQL, ordered by the exact amounts here: ordering decimal_sum's texts would
    // put 9.50 before 100.00.
    auto st = prepare(*conn,
                      "SELECT MAX(oi.product_id) AS product_id, oi.sku, MAX(oi.name) AS name,\n"
                      "       SUM(oi.quantity) AS units_sold, decimal_sum(oi.total) AS revenue,\n"
                      "       COUNT(DISTINCT oi.order_id) AS order_count,\n"
                      "       decimal_sum(oi.unit_price) AS price_total, COUNT(*) AS item_count\n"
                      "FROM order_items oi\n"
                      "JOIN orders o ON oi.order_id = o.id\n"
                      "WHERE o.created_at >= ?1 AND o.created_at <= ?2\n"
                      "  AND o.status NOT IN ('cancelled', 'refunded')\n"
                      "GROUP BY oi.sku",
                      {bound(start), bound(end)});
    std::vector<core::TopProduct> out;
    while (st.step()) {
      core::TopProduct p;
      if (auto id = optional_text_at(st, 0)) p.product_id = base::Uuid::parse(*id);
      p.sku = text_at(st, 1);
      p.name = text_at(st, 2);
      p.units_sold = count_at(st, 3);
      p.revenue = column_decimal(text_at(st, 4), "revenue");
      p.order_count = count_at(st, 5);
      // average_price is the sum of unit prices divided by the number of item rows, not weighted
      // by quantity. Lines at 10.00 and 12.00 give 11.00 whatever quantities they carried.
      p.average_price = average(column_decimal(text_at(st, 6), "average_price"), count_at(st, 7));
      out.push_back(std::move(p));
    }
    // Ties in revenue are broken by sku, so the order is fully determined before truncating to the
    // limit.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      if (a.revenue != b.revenue) return a.revenue > b.revenue;
      return a.sku < b.sku;
    });
    // The limit defaults to 10; a limit of 0 returns an empty list.
    if (out.size() > limit) out.resize(limit);
    return out;
  });
}

std::vector<core::ProductPerformance> AnalyticsRepository::product_performance(
    const core::AnalyticsQuery& query) {
  std::vector<core::ProductPerformance> out;
  // Uses the same grouping, order and limit as top_products. A product whose id is absent gets a
  // freshly generated random id, so that id differs between calls.
  for (auto& p : top_products(query)) {
    core::ProductPerformance r;
    r.product_id = p.product_id ? *p.product_id : base::Uuid::new_v4();
    r.sku = std::move(p.sku);
    r.name = std::move(p.name);
    r.units_sold = p.units_sold;
    r.revenue = p.revenue;
    out.push_back(std::move(r));
  }
  return out;
}

core::CustomerMetrics AnalyticsRepository::customer_metrics(const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  return mapped([&, start = start, end = end] {
    core::CustomerMetrics m;
    // Only new_customers uses the window. Total customers, returning customers and both averages
    // are taken over all stored data.
    m.total_customers = single_count(*conn, "SELECT COUNT(*) FROM customers", {});
    m.new_customers = single_count(
        *conn, "SELECT COUNT(*) FROM customers WHERE created_at >= ?1 AND created_at <= ?2",
        {bound(start), bound(end)});
    // Returning means more than one order of any status, including cancelled and refunded ones.
    m.returning_customers = single_count(*conn,
                                         "SELECT COUNT(*) FROM (\n"
                                         "    SELECT customer_id FROM orders\n"
                                         "    GROUP BY customer_id\n"
                                         "    HAVING COUNT(*) > 1\n"
                                         ")",
                                         {});
    std::string lifetime_total;
    int64_t spenders;
    {
      // Lifetime value counts only orders that are neither cancelled nor refunded, averaged over
      // the customers who have at least one such order.
      auto st = prepare(*conn,
                        "SELECT decimal_sum(total), COUNT(*) FROM (\n"
                        "    SELECT customer_id, decimal_sum(total_amount) AS total\n"
                        "    FROM orders\n"
                        "    WHERE status NOT IN ('cancelled', 'refunded')\n"
                        "    GROUP BY customer_id\n"
                        ")",
                        {});
      if (!st.step()) throw SqliteError::no_rows();
      lifetime_total = text_at(st, 0);
      spenders = count_at(st, 1);
    }
    int64_t orders, buyers;
    {
      // Orders per customer counts orders of every status, averaged over customers with any order,
      // so the two averages use different customer sets.
      auto st = prepare(*conn,
                        "SELECT COALESCE(SUM(cnt), 0), COUNT(*) FROM (\n"
                        "    SELECT customer_id, COUNT(*) AS cnt\n"
                        "    FROM orders\n"
                        "    GROUP BY customer_id\n"
                        ")",
                        {});
      if (!st.step()) throw SqliteError::no_rows();
      orders = count_at(st, 0);
      buyers = count_at(st, 1);
    }
    m.average_lifetime_value =
        average(column_decimal(lifetime_total, "average_lifetime_value"), spenders);
    m.average_orders_per_customer = average(Decimal::from_i64(orders), buyers);
    return m;
  });
}

std::vector<core::TopCustomer> AnalyticsRepository::top_customers(
    const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  const uint32_t limit = query.limit.value_or(10);
  return mapped([&, start = start, end = end] {
    // The LEFT JOIN keeps customers with no matching orders in the window, with order_count 0. The
    // name falls back to the email when either name part is NULL, because SQLite's || yields NULL
    // then.
    auto st = prepare(*conn,
                      "SELECT c.id, c.email,\n"
                      "       COALESCE(c.first_name || ' ' || c.last_name, c.email) AS name,\n"
                      "       decimal_sum(o.total_amount) AS total_spent,\n"
                      "       COUNT(o.id) AS order_count,\n"
                      "       MIN(o.created_at) AS first_order, MAX(o.created_at) AS last_order\n"
                      "FROM customers c\n"
                      "LEFT JOIN orders o ON c.id = o.customer_id\n"
                      "    AND o.status NOT IN ('cancelled', 'refunded')\n"
                      "    AND o.created_at >= ?1 AND o.created_at <= ?2\n"
                      "GROUP BY c.id",
                      {bound(start), bound(end)});
    std::vector<std::pair<std::string, core::TopCustomer>> rows;
    while (st.step()) {
      core::TopCustomer c;
      const std::string id = text_at(st, 0);
      // An id that does not parse becomes a default Uuid, while its raw text is kept for
      // tie-breaking.
      c.customer_id = base::Uuid::parse(id).value_or(base::Uuid());
      c.email = text_at(st, 1);
      c.name = text_at(st, 2);
      c.total_spent = column_decimal(text_at(st, 3), "total_spent");
      c.order_count = count_at(st, 4);
      c.average_order_value = average(c.total_spent, c.order_count);
      auto when = [](const std::optional<std::string>& text) -> std::optional<Timestamp> {
        if (!text) return std::nullopt;
        try {
          return base::parse_rfc3339(*text);
        } catch (const base::TimeParseError&) {
          return std::nullopt;
        }
      };
      c.first_order = when(optional_text_at(st, 5));
      c.last_order = when(optional_text_at(st, 6));
      rows.emplace_back(id, std::move(c));
    }
    // Highest spend comes first, and equal spends are ordered by id text, before the first limit
    // rows (default 10) are kept.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      if (a.second.total_spent != b.second.total_spent) {
        return a.second.total_spent > b.second.total_spent;
      }
      return a.first < b.first;
    });
    std::vector<core::TopCustomer> out;
    for (std::size_t i = 0; i < rows.size() && i < limit; ++i)
      out.push_back(std::move(rows[i].second));
    return out;
  });
}

core::OrderStatusBreakdown AnalyticsRepository::order_status_breakdown(
    const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  return mapped([&, start = start, end = end] {
    auto st = prepare(*conn,
                      "SELECT status, COUNT(*) AS cnt\n"
                      "FROM orders\n"
                      "WHERE created_at >= ?1 AND created_at <= ?2\n"
                      "GROUP BY status",
                      {bound(start), bound(end)});
    core::OrderStatusBreakdown b;
    while (st.step()) {
      const std::string status = text_at(st, 0);
      const int64_t n = count_at(st, 1);
      // A status not listed here still adds to total, so total can exceed the sum of the named
      // fields: 3 pending and 2 of an unlisted status give total 5.
      if (status == "pending")
        b.pending = n;
      else if (status == "confirmed")
        b.confirmed = n;
      else if (status == "processing")
        b.processing = n;
      else if (status == "shipped")
        b.shipped = n;
      else if (status == "delivered")
        b.delivered = n;
      else if (status == "cancelled")
        b.cancelled = n;
      else if (status == "refunded")
        b.refunded = n;
      b.total += n;
    }
    return b;
  });
}

core::FulfillmentMetrics AnalyticsRepository::fulfillment_metrics(const core::AnalyticsQuery&) {
  PooledConnection conn = take_connection(*pool_);
  // The query argument is ignored. shipped_today counts shipped orders updated since midnight of
  // the clock's current date, and awaiting_shipment counts every confirmed or processing order
  // regardless of date.
  const Timestamp midnight = Timestamp::midnight(clock_->now().date());
  return mapped([&] {
    core::FulfillmentMetrics f;
    f.shipped_today = single_count(
        *conn, "SELECT COUNT(*) FROM orders WHERE status = 'shipped' AND updated_at >= ?1",
        {bound(midnight)});
    f.awaiting_shipment = single_count(
        *conn, "SELECT COUNT(*) FROM orders WHERE status IN ('confirmed', 'processing')", {});
    return f;
  });
}

core::InventoryHealth AnalyticsRepository::inventory_health() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    core::InventoryHealth h;
    h.total_skus = single_count(*conn, "SELECT COUNT(*) FROM inventory_items", {});
    {
      // The stock classes count joined balance rows, so an item without a balance falls in none of
      // them while total_skus still counts it. Quantities are compared as reals, and a missing
      // reorder point counts as 10: on hand 5 with no reorder point is low stock.
      auto st = prepare(*conn,
                        "SELECT\n"
                        "  COALESCE(SUM(CASE WHEN on_hand > reorder THEN 1 ELSE 0 END), 0),\n"
                        "  COALESCE(SUM(CASE WHEN on_hand <= reorder AND on_hand > 0 THEN 1 "
                        "ELSE 0 END), 0),\n"
                        "  COALESCE(SUM(CASE WHEN on_hand <= 0 THEN 1 ELSE 0 END), 0)\n"
                        "FROM (\n"
                        "  SELECT CAST(ib.quantity_on_hand AS REAL) AS on_hand,\n"
                        "         COALESCE(CAST(ib.reorder_point AS REAL), 10) AS reorder\n"
                        "  FROM inventory_items ii\n"
                        "  JOIN inventory_balances ib ON ii.id = ib.item_id\n"
                        ")",
                        {});
      if (!st.step()) throw SqliteError::no_rows();
      h.in_stock_skus = count_at(st, 0);
      h.low_stock_skus = count_at(st, 1);
      h.out_of_stock_skus = count_at(st, 2);
    }
    // Values each balance at cost, else price, else 0. The LEFT JOINs keep items that have no
    // balance or no variant row.
    const std::string value = single_text(
        *conn,
        "SELECT decimal_sum_product(ib.quantity_on_hand, COALESCE(pv.cost, pv.price, 0))\n"
        "FROM inventory_items ii\n"
        "LEFT JOIN inventory_balances ib ON ii.id = ib.item_id\n"
        "LEFT JOIN product_variants pv ON ii.sku = pv.sku",
        {});
    h.total_value = column_decimal(value, "total_value");
    return h;
  });
}

std::vector<core::LowStockItem> AnalyticsRepository::low_stock_items(
    std::optional<Decimal> threshold) {
  const Decimal limit = threshold.value_or(Decimal::from_i64(10));
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // One row per balance, items in id order; sums and the greatest reorder point are taken
    // here on exact decimals.
    auto st = prepare(*conn,
                      "SELECT ii.id, ii.sku, ii.name, ib.quantity_on_hand, "
                      "ib.quantity_allocated, ib.reorder_point\n"
                      "FROM inventory_items ii\n"
                      "LEFT JOIN inventory_balances ib ON ii.id = ib.item_id\n"
                      "ORDER BY ii.id",
                      {});
    // The rows come ordered by item id, so all balances of one item are adjacent and a change of
    // id starts a new entry.
    struct Pending {
      core::LowStockItem item;
      std::vector<std::string> reorder_points;
    };
    std::vector<Pending> items;
    std::optional<int64_t> current;
    while (st.step()) {
      const int64_t id = count_at(st, 0);
      if (!current || *current != id) {
        current = id;
        items.push_back({});
        items.back().item.sku = text_at(st, 1);
        items.back().item.name = text_at(st, 2);
      }
      auto& p = items.back();
      // NULL balance columns are skipped. An item without any balance therefore keeps zero on hand
      // and zero allocated, which makes it available 0 and includes it.
      if (auto on_hand = optional_text_at(st, 3)) {
        p.item.on_hand = core::with_decimal_errors(
            [&] { return p.item.on_hand + column_decimal(*on_hand, "on_hand"); });
      }
      if (auto allocated = optional_text_at(st, 4)) {
        p.item.allocated = core::with_decimal_errors(
            [&] { return p.item.allocated + column_decimal(*allocated, "allocated"); });
      }
      if (auto reorder = optional_text_at(st, 5)) p.reorder_points.push_back(*reorder);
    }
    std::vector<core::LowStockItem> out;
    for (auto& p : items) {
      p.item.available =
          core::with_decimal_errors([&] { return p.item.on_hand - p.item.allocated; });
      // Items whose available quantity exceeds the threshold, 10 by default, are dropped. For
      // example, on-hand balances of 4 and 3 with 2 allocated leave 5 available, so that item is
      // kept.
      if (p.item.available > limit) continue;
      for (const auto& text : p.reorder_points) {
        const Decimal point = column_decimal(text, "reorder_point");
        // Reorder point texts are parsed only for kept items, and the greatest one wins.
        if (!p.item.reorder_point || point > *p.item.reorder_point) p.item.reorder_point = point;
      }
      out.push_back(std::move(p.item));
    }
    // The stable sort puts the lowest availability first and keeps id order among equals.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.available < b.available; });
    return out;
  });
}

std::vector<core::InventoryMovement> AnalyticsRepository::inventory_movement(
    const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  // Only transactions inside the window join, and items whose net change is zero are dropped by
  // HAVING. The 50 items with the largest absolute net change are returned.
  const auto [start, end] = resolve_period(query);
  return mapped([&, start = start, end = end] {
    // SQLite's ABS turns a text into a real; the sign is taken off the text instead, so
    // whole quantities sum to whole counts.
    auto st = prepare(
        *conn,
        "SELECT ii.sku, ii.name,\n"
        "  COALESCE(SUM(CASE WHEN it.transaction_type IN ('sale', 'shipment') THEN " +
            std::string(kAbsQuantity) +
            " ELSE 0 END), 0) AS sold,\n"
            "  COALESCE(SUM(CASE WHEN it.transaction_type IN ('adjustment_in', 'receipt') THEN "
            "it.quantity ELSE 0 END), 0) AS received,\n"
            "  COALESCE(SUM(CASE WHEN it.transaction_type = 'return' THEN it.quantity ELSE 0 END), "
            "0) "
            "AS returned,\n"
            "  COALESCE(SUM(CASE WHEN it.transaction_type IN ('adjustment_in', 'adjustment_out', "
            "'adjustment', 'cycle_count') THEN it.quantity ELSE 0 END), 0) AS adjusted,\n"
            "  COALESCE(SUM(it.quantity), 0) AS net_change\n"
            "FROM inventory_items ii\n"
            "LEFT JOIN inventory_transactions it ON ii.id = it.item_id\n"
            "    AND it.created_at >= ?1 AND it.created_at <= ?2\n"
            "GROUP BY ii.id\n"
            "HAVING net_change != 0\n"
            "ORDER BY ABS(net_change) DESC\n"
            "LIMIT 50",
        {bound(start), bound(end)});
    std::vector<core::InventoryMovement> out;
    while (st.step()) {
      core::InventoryMovement m;
      m.sku = text_at(st, 0);
      m.name = text_at(st, 1);
      // Sold counts sale and shipment quantities as positive whatever their sign. adjustment_in
      // adds to both received and adjusted, and net_change is the raw signed sum. Every sum is
      // read as an integer, so a fractional quantity would raise wrong_type.
      m.units_sold = count_at(st, 2);
      m.units_received = count_at(st, 3);
      m.units_returned = count_at(st, 4);
      m.units_adjusted = count_at(st, 5);
      m.net_change = count_at(st, 6);
      out.push_back(std::move(m));
    }
    return out;
  });
}

core::ReturnMetrics AnalyticsRepository::return_metrics(const core::AnalyticsQuery& query) {
  PooledConnection conn = take_connection(*pool_);
  const auto [start, end] = resolve_period(query);
  return mapped([&, start = start, end = end] {
    // The two bound texts are built once and reused by every query in this report.
    const std::vector<SqlParam> window{bound(start), bound(end)};
    core::ReturnMetrics m;
    m.total_returns = single_count(
        *conn, "SELECT COUNT(*) FROM returns WHERE created_at >= ?1 AND created_at <= ?2", window);
    const int64_t orders = single_count(
        *conn, "SELECT COUNT(*) FROM orders WHERE created_at >= ?1 AND created_at <= ?2", window);
    // The return rate divides returns in the window by orders of every status created in the same
    // window.
    m.return_rate_percent = percent(m.total_returns, orders);
    const std::string refunded = single_text(*conn,
                                             "SELECT decimal_sum(refund_amount) FROM returns WHERE "
                                             "created_at >= ?1 AND created_at <= ?2",
                                             window);
    {
      auto st = prepare(*conn,
                        "SELECT reason, COUNT(*) AS cnt\n"
                        "FROM returns\n"
                        "WHERE created_at >= ?1 AND created_at <= ?2\n"
                        "GROUP BY reason\n"
                        "ORDER BY cnt DESC",
                        window);
      while (st.step()) {
        core::ReturnReasonStat r;
        r.reason = text_at(st, 0);
        r.count = count_at(st, 1);
        r.percentage = percent(r.count, m.total_returns);
        m.returns_by_reason.push_back(std::move(r));
      }
    }
    {
      // units_sold for a returned sku counts order items of that sku across all time and all
      // statuses, so the rate compares windowed returns with lifetime sales.
      auto st = prepare(*conn,
                        "SELECT ri.sku, MAX(ri.name) AS name, SUM(ri.quantity) AS units_returned,\n"
                        "  COALESCE((SELECT SUM(oi.quantity) FROM order_items oi WHERE oi.sku = "
                        "ri.sku), 0) AS units_sold\n"
                        "FROM return_items ri\n"
                        "JOIN returns r ON ri.return_id = r.id\n"
                        "WHERE r.created_at >= ?1 AND r.created_at <= ?2\n"
                        "GROUP BY ri.sku\n"
                        "ORDER BY units_returned DESC\n"
                        "LIMIT 10",
                        window);
      while (st.step()) {
        core::ReturnedSkuStat s;
        s.sku = text_at(st, 0);
        s.name = text_at(st, 1);
        s.units_returned = count_at(st, 2);
        s.units_sold = count_at(st, 3);
        // A sku that was never sold gets a rate of 0 rather than a division by zero.
        s.return_rate_percent = percent(s.units_returned, s.units_sold);
        m.top_returned_skus.push_back(std::move(s));
      }
    }
    m.total_refunded = column_decimal(refunded, "total_refunded");
    return m;
  });
}

std::vector<core::DemandForecast> AnalyticsRepository::demand_forecast(
    const std::optional<std::vector<std::string>>& skus, uint32_t days_ahead) {
  // Demand is measured over the 30 days before the clock's current time.
  const std::string since = bound(shift(clock_->now(), -30 * kDay));
  std::string sql =
      "SELECT ii.sku, ii.name,\n"
      "  (SELECT decimal_sum(" +
      std::string(kAbsQuantity) +
      ") FROM inventory_transactions it\n"
      "     WHERE it.item_id = ii.id AND it.created_at >= ?\n"
      "       AND it.transaction_type IN ('sale', 'shipment')) AS sold,\n"
      "  (SELECT decimal_sum(ib.quantity_on_hand) FROM inventory_balances ib WHERE ib.item_id = "
      "ii.id) AS on_hand,\n"
      "  (SELECT decimal_sum(ib.quantity_allocated) FROM inventory_balances ib WHERE ib.item_id = "
      "ii.id) AS allocated\n"
      "FROM inventory_items ii";
  std::vector<SqlParam> params{since};
  // An absent or empty sku list applies no sku filter, so every inventory item is considered.
  if (skus && !skus->empty()) {
    sql += "\nWHERE ii.sku IN (" + sql_placeholders(skus->size()) + ")";
    for (const auto& sku : *skus) params.push_back(sku);
  }
  sql += "\nORDER BY ii.id";
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = prepare(*conn, sql, params);
    const Decimal thirty = Decimal::from_i64(30);
    std::vector<core::DemandForecast> out;
    while (st.step()) {
      core::DemandForecast f;
      f.sku = text_at(st, 0);
      f.name = text_at(st, 1);
      const Decimal sold = column_decimal(text_at(st, 2), "sold");
      f.current_stock = core::with_decimal_errors([&] {
        return column_decimal(text_at(st, 3), "on_hand") -
               column_decimal(text_at(st, 4), "allocated");
      });
      // Average daily demand is sales over 30 days divided by 30: 60 units sold give 2.
      f.average_daily_demand = quotient(sold, thirty);
      // An item is kept if it has any demand or if its free stock is below 50.
      if (!(f.average_daily_demand > Decimal()) && !(f.current_stock < Decimal::from_i64(50))) {
        continue;
      }
      out.push_back(std::move(f));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.average_daily_demand > b.average_daily_demand;
    });
    // Highest demand comes first, and only the top 50 are forecast.
    if (out.size() > 50) out.resize(50);
    const Decimal one = Decimal::from_i64(1);
    const Decimal half = *Decimal::parse("0.5");
    for (auto& f : out) {
      f.forecasted_demand = product(f.average_daily_demand, Decimal::from_u64(days_ahead));
      f.confidence = *Decimal::parse("0.7");
      if (f.average_daily_demand > Decimal()) {
        // Days until stockout is free stock divided by daily demand, computed in floating point,
        // truncated toward zero and clamped to the int32 range. Stock 20 at demand 2 gives 10
        // days, which is 13 or fewer, so a reorder of 30 days' demand, 60, is recommended.
        const double days = f.current_stock.to_double() / f.average_daily_demand.to_double();
        int32_t whole;
        if (std::isnan(days))
          whole = 0;
        else if (days >= static_cast<double>(std::numeric_limits<int32_t>::max()))
          whole = std::numeric_limits<int32_t>::max();
        else if (days <= static_cast<double>(std::numeric_limits<int32_t>::min()))
          whole = std::numeric_limits<int32_t>::min();
        else
          whole = static_cast<int32_t>(days);
        f.days_until_stockout = whole;
        if (whole <= 13) f.recommended_reorder_qty = product(f.average_daily_demand, thirty);
      }
      // Daily demand above 1 counts as rising and below 0.5 as falling; anything from 0.5 to 1
      // inclusive is stable.
      f.trend = f.average_daily_demand > one    ? core::DemandTrend::kRising
                : f.average_daily_demand < half ? core::DemandTrend::kFalling
                                                : core::DemandTrend::kStable;
    }
    return out;
  });
}

std::vector<core::RevenueForecast> AnalyticsRepository::revenue_forecast(
    uint32_t periods_ahead, core::TimeGranularity granularity) {
  // Any granularity other than day or week uses monthly buckets over 365 days. Day uses 90 days
  // and week uses 180 days.
  int64_t lookback = 365;
  std::string_view key = "strftime('%Y-%m', created_at)";
  if (granularity == core::TimeGranularity::kDay) {
    lookback = 90;
    key = "strftime('%Y-%m-%d', created_at)";
  } else if (granularity == core::TimeGranularity::kWeek) {
    lookback = 180;
    key = kWeekKey;
  }
  const std::string since = bound(shift(clock_->now(), -lookback * kDay));
  // The inner query yields one revenue per bucket that had orders, and the outer query sums those
  // revenues and counts the buckets.
  const std::string sql =
      "SELECT decimal_sum(period_revenue), COUNT(*) FROM (\n"
      "    SELECT decimal_sum(total_amount) AS period_revenue\n"
      "    FROM orders\n"
      "    WHERE created_at >= ?1\n"
      "      AND status NOT IN ('cancelled', 'refunded')\n"
      "    GROUP BY " +
      std::string(key) + "\n)";
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = prepare(*conn, sql, {since});
    if (!st.step()) throw SqliteError::no_rows();
    const int64_t buckets = count_at(st, 1);
    Decimal avg;
    // The forecast is the mean revenue of buckets that had orders; with no buckets it stays 0.
    if (buckets > 0) avg = average(column_decimal(text_at(st, 0), "period_revenue"), buckets);
    std::vector<core::RevenueForecast> out;
    for (uint32_t n = 1; n <= periods_ahead; ++n) {
      core::RevenueForecast f;
      f.period = "Period +" + std::to_string(n);
      f.forecasted_revenue = avg;
      // Every period gets the same value, with bounds at plus and minus 15 percent: an average of
      // 1000 gives 850 to 1150.
      f.lower_bound = product(avg, *Decimal::parse("0.85"));
      f.upper_bound = product(avg, *Decimal::parse("1.15"));
      f.confidence_level = *Decimal::parse("0.8");
      // based_on_periods is the lookback divided by 30, which gives 12, 3 or 6.
      f.based_on_periods = static_cast<uint32_t>(lookback / 30);
      out.push_back(std::move(f));
    }
    return out;
  });
}

}  // namespace veltrane::db
