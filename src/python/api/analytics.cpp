/*
 * Serves reporting and forecast queries from Python. It turns loose text arguments into a
 * core::AnalyticsQuery, calls one analytics repository method, and copies each core result field
 * by field into its Python record. Period and granularity strings are matched case-insensitively
 * against fixed spellings and never raise; unknown text falls back to a default. Only a threshold
 * that will not convert to a decimal raises an argument error. No feature check is made before the
 * repository is used.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/analytics.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/records/analytics.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

using core::TimeGranularity;
using core::TimePeriod;

// One accepted spelling of a period. Several rows name the same period, so both joined and
// underscored spellings work.
struct PeriodText {
  std::string_view text;
  TimePeriod period;
};

// Compared exactly against the lowered input, so every spelling here must be lowercase to match at
// all. A spaced form such as "last 7 days" matches no row.
constexpr PeriodText kPeriods[] = {
    {"today", TimePeriod::kToday},
    {"yesterday", TimePeriod::kYesterday},
    {"last7days", TimePeriod::kLast7Days},
    {"last_7_days", TimePeriod::kLast7Days},
    {"last30days", TimePeriod::kLast30Days},
    {"last_30_days", TimePeriod::kLast30Days},
    {"thismonth", TimePeriod::kThisMonth},
    {"this_month", TimePeriod::kThisMonth},
    {"lastmonth", TimePeriod::kLastMonth},
    {"last_month", TimePeriod::kLastMonth},
    {"thisquarter", TimePeriod::kThisQuarter},
    {"this_quarter", TimePeriod::kThisQuarter},
    {"lastquarter", TimePeriod::kLastQuarter},
    {"last_quarter", TimePeriod::kLastQuarter},
    {"thisyear", TimePeriod::kThisYear},
    {"this_year", TimePeriod::kThisYear},
    {"lastyear", TimePeriod::kLastYear},
    {"last_year", TimePeriod::kLastYear},
    {"all", TimePeriod::kAllTime},
    {"alltime", TimePeriod::kAllTime},
    {"all_time", TimePeriod::kAllTime},
};

// Never fails: a report over an unknown period covers the last 30 days.
TimePeriod parse_analytics_period(const std::string& text) {
  const std::string lower = base::to_lower(text);
  for (const PeriodText& entry : kPeriods) {
    if (lower == entry.text) return entry.period;
  }
  // Example: "This_Month" lowers to "this_month" and gives kThisMonth, while "last week" matches
  // nothing and reports the last 30 days.
  return TimePeriod::kLast30Days;
}

}  // namespace

// Never fails: an unknown granularity buckets by day.
TimeGranularity parse_analytics_granularity(const std::string& text) {
  // Both the noun and the adverb are accepted: "Weekly" lowers to "weekly" and gives kWeek.
  const std::string lower = base::to_lower(text);
  if (lower == "hour" || lower == "hourly") return TimeGranularity::kHour;
  if (lower == "week" || lower == "weekly") return TimeGranularity::kWeek;
  if (lower == "month" || lower == "monthly") return TimeGranularity::kMonth;
  if (lower == "quarter" || lower == "quarterly") return TimeGranularity::kQuarter;
  if (lower == "year" || lower == "yearly") return TimeGranularity::kYear;
  // "day", "daily" and any unrecognised text all end here, so a misspelt "mnthly" buckets by day
  // rather than raising.
  return TimeGranularity::kDay;
}

// Defined outside the anonymous namespace, so other translation units can link to it. A missing
// period or granularity leaves that field at AnalyticsQuery's own default rather than taking the
// parsers' fallbacks. The limit is copied even when empty.
core::AnalyticsQuery analytics_query_from_args(const std::optional<std::string>& period,
                                               const std::optional<std::string>& granularity,
                                               std::optional<std::uint32_t> limit) {
  core::AnalyticsQuery query;
  if (period) query.period = parse_analytics_period(*period);
  if (granularity) query.granularity = parse_analytics_granularity(*granularity);
  query.limit = limit;
  return query;
}

namespace {

// Returns the repository by value, fetched from the store on every call; nothing is required of
// the backend first.
db::AnalyticsRepository repository(const Analytics& api) {
  return api.store().backend().analytics();
}

// Query for reports that take only a period, with granularity and limit left empty.
core::AnalyticsQuery period_only(const std::optional<std::string>& period) {
  return analytics_query_from_args(period, std::nullopt, std::nullopt);
}

// kStable breaks out of the switch to the final return. So would any value outside the three named
// ones, so a word is always returned.
const char* trend_word(core::DemandTrend trend) {
  switch (trend) {
    case core::DemandTrend::kRising:
      return "rising";
    case core::DemandTrend::kFalling:
      return "falling";
    case core::DemandTrend::kStable:
      break;
  }
  return "stable";
}

// The limit goes into the query with the period; granularity stays unset.
SalesSummary sales_summary(const Analytics& api, std::optional<std::string> period,
                           std::optional<std::uint32_t> limit) {
  core::SalesSummary s =
      repository(api).sales_summary(analytics_query_from_args(period, std::nullopt, limit));
  // Brace-initialized by position, so this order has to follow the Python record's member order.
  return SalesSummary{s.total_revenue, s.order_count, s.average_order_value, s.items_sold,
                      s.unique_customers};
}

std::vector<RevenueByPeriod> revenue_by_period(const Analytics& api,
                                               std::optional<std::string> period,
                                               std::optional<std::string> granularity) {
  // Passes {} as the limit, so no cap reaches the repository from this method.
  return each_to_py<RevenueByPeriod>(
      repository(api).revenue_by_period(analytics_query_from_args(period, granularity, {})),
      [](core::RevenueByPeriod r) {
        // The core row arrives by value, so its period text is moved rather than copied.
        return RevenueByPeriod{std::move(r.period), r.revenue, r.order_count, r.period_start};
      });
}

// Same query shape as sales_summary: period and limit, no granularity.
std::vector<TopProduct> top_products(const Analytics& api, std::optional<std::string> period,
                                     std::optional<std::uint32_t> limit) {
  return each_to_py<TopProduct>(
      repository(api).top_products(analytics_query_from_args(period, std::nullopt, limit)),
      [](core::TopProduct p) {
        return TopProduct{p.product_id, std::move(p.sku), std::move(p.name),
                          p.units_sold, p.revenue,        p.order_count};
      });
}

std::vector<ProductPerformance> product_performance(const Analytics& api,
                                                    std::optional<std::string> period,
                                                    std::optional<std::uint32_t> limit) {
  return each_to_py<ProductPerformance>(
      repository(api).product_performance(analytics_query_from_args(period, std::nullopt, limit)),
      [](core::ProductPerformance p) {
        // Previous-period figures and growth percentages are copied as the repository computed
        // them; no arithmetic happens here.
        return ProductPerformance{p.product_id,
                                  std::move(p.sku),
                                  std::move(p.name),
                                  p.units_sold,
                                  p.revenue,
                                  p.previous_units_sold,
                                  p.previous_revenue,
                                  p.units_growth_percent,
                                  p.revenue_growth_percent};
      });
}

// This report takes only a period; no limit is passed.
CustomerMetrics customer_metrics(const Analytics& api, std::optional<std::string> period) {
  core::CustomerMetrics m = repository(api).customer_metrics(period_only(period));
  return CustomerMetrics{m.total_customers, m.new_customers, m.returning_customers,
                         m.average_lifetime_value, m.average_orders_per_customer};
}

std::vector<TopCustomer> top_customers(const Analytics& api, std::optional<std::string> period,
                                       std::optional<std::uint32_t> limit) {
  return each_to_py<TopCustomer>(
      repository(api).top_customers(analytics_query_from_args(period, std::nullopt, limit)),
      [](core::TopCustomer c) {
        return TopCustomer{c.customer_id, std::move(c.name), std::move(c.email),
                           c.order_count, c.total_spent,     c.average_order_value};
      });
}

// Receives no query at all: neither a period nor a limit reaches the repository.
InventoryHealth inventory_health(const Analytics& api) {
  core::InventoryHealth h = repository(api).inventory_health();
  return InventoryHealth{h.total_skus, h.in_stock_skus, h.low_stock_skus, h.out_of_stock_skus,
                         h.total_value};
}

// With threshold None, an empty limit is passed to the repository; a given threshold must yield a
// decimal.
std::vector<LowStockItem> low_stock_items(const Analytics& api, std::optional<Amount> threshold) {
  std::optional<base::Decimal> limit;
  if (threshold) {
    limit = threshold->decimal();
    // An Amount whose decimal() is empty raises "Invalid threshold" before the repository is
    // called.
    if (!limit) throw ArgumentError("Invalid threshold");
  }
  return each_to_py<LowStockItem>(repository(api).low_stock_items(limit), [](core::LowStockItem i) {
    return LowStockItem{std::move(i.sku),      std::move(i.name), i.on_hand,
                        i.allocated,           i.available,       i.reorder_point,
                        i.average_daily_sales, i.days_of_stock};
  });
}

// Period only. net_change is copied from the repository, not derived here from the other counts.
std::vector<InventoryMovement> inventory_movement(const Analytics& api,
                                                  std::optional<std::string> period) {
  return each_to_py<InventoryMovement>(
      repository(api).inventory_movement(period_only(period)), [](core::InventoryMovement m) {
        return InventoryMovement{std::move(m.sku), std::move(m.name), m.units_sold,
                                 m.units_received, m.units_returned,  m.units_adjusted,
                                 m.net_change};
      });
}

OrderStatusBreakdown order_status_breakdown(const Analytics& api,
                                            std::optional<std::string> period) {
  // The seven status counts are copied into fixed fields in this order.
  core::OrderStatusBreakdown b = repository(api).order_status_breakdown(period_only(period));
  return OrderStatusBreakdown{b.pending,   b.confirmed, b.processing, b.shipped,
                              b.delivered, b.cancelled, b.refunded};
}

// Period only; the averages and percentages come from the repository unchanged.
FulfillmentMetrics fulfillment_metrics(const Analytics& api, std::optional<std::string> period) {
  core::FulfillmentMetrics f = repository(api).fulfillment_metrics(period_only(period));
  return FulfillmentMetrics{f.avg_time_to_ship_hours,
                            f.avg_time_to_deliver_hours,
                            f.on_time_shipping_percent,
                            f.on_time_delivery_percent,
                            f.shipped_today,
                            f.awaiting_shipment};
}

// Period only; three figures copied as given.
ReturnMetrics return_metrics(const Analytics& api, std::optional<std::string> period) {
  core::ReturnMetrics r = repository(api).return_metrics(period_only(period));
  return ReturnMetrics{r.total_returns, r.return_rate_percent, r.total_refunded};
}

// skus is passed through as an optional list, None included. days_ahead defaults to 30 here.
std::vector<DemandForecast> demand_forecast(const Analytics& api,
                                            std::optional<std::vector<std::string>> skus,
                                            std::optional<std::uint32_t> days_ahead) {
  return each_to_py<DemandForecast>(
      repository(api).demand_forecast(skus, days_ahead.value_or(30)), [](core::DemandForecast d) {
        return DemandForecast{std::move(d.sku),       std::move(d.name),
                              d.average_daily_demand, d.forecasted_demand,
                              d.confidence,           d.current_stock,
                              d.days_until_stockout,  d.recommended_reorder_qty,
                              trend_word(d.trend)};
      });
}

std::vector<RevenueForecast> revenue_forecast(const Analytics& api,
                                              std::optional<std::uint32_t> periods_ahead,
                                              std::optional<std::string> granularity) {
  // Defaults differ from the parser's: None buckets by month, while an unrecognised string still
  // gives kDay. Example: granularity=None with periods_ahead=None asks for 3 monthly periods.
  const TimeGranularity buckets =
      granularity ? parse_analytics_granularity(*granularity) : TimeGranularity::kMonth;
  return each_to_py<RevenueForecast>(
      repository(api).revenue_forecast(periods_ahead.value_or(3), buckets),
      [](core::RevenueForecast f) {
        // Brace-initializing std::int64_t rejects a narrowing conversion at compile time, so
        // based_on_periods must convert without loss.
        return RevenueForecast{std::move(f.period), f.forecasted_revenue,
                               f.lower_bound,       f.upper_bound,
                               f.confidence_level,  std::int64_t{f.based_on_periods}};
      });
}

// Each entry's first string is the Python signature, a "--" line, then the docstring; the second
// is a label string.
constexpr MethodDef kAnalyticsMethods[] = {
    api_method<&sales_summary,
               "sales_summary($self, period=None, limit=None)\n--\n\n"
               "Get sales summary.",
               "get sales summary">(),
    api_method<&revenue_by_period,
               "revenue_by_period($self, period=None, granularity=None)\n--\n\n"
               "Get revenue by period.",
               "get revenue">(),
    api_method<&top_products,
               "top_products($self, period=None, limit=None)\n--\n\n"
               "Get top selling products.",
               "get top products">(),
    api_method<&product_performance,
               "product_performance($self, period=None, limit=None)\n--\n\n"
               "Get product performance with period comparison.",
               "get product performance">(),
    api_method<&customer_metrics,
               "customer_metrics($self, period=None)\n--\n\n"
               "Get customer metrics.",
               "get customer metrics">(),
    api_method<&top_customers,
               "top_customers($self, period=None, limit=None)\n--\n\n"
               "Get top customers by spend.",
               "get top customers">(),
    api_method<&inventory_health, "inventory_health($self)\n--\n\nGet inventory health summary.",
               "get inventory health">(),
    api_method<&low_stock_items,
               "low_stock_items($self, threshold=None)\n--\n\n"
               "Get low stock items.",
               "get low stock items">(),
    api_method<&inventory_movement,
               "inventory_movement($self, period=None)\n--\n\n"
               "Get inventory movement summary.",
               "get inventory movement">(),
    api_method<&order_status_breakdown,
               "order_status_breakdown($self, period=None)\n--\n\n"
               "Get order status breakdown.",
               "get order status breakdown">(),
    api_method<&fulfillment_metrics,
               "fulfillment_metrics($self, period=None)\n--\n\n"
               "Get fulfillment metrics.",
               "get fulfillment metrics">(),
    api_method<&return_metrics, "return_metrics($self, period=None)\n--\n\nGet return metrics.",
               "get return metrics">(),
    api_method<&demand_forecast,
               "demand_forecast($self, skus=None, days_ahead=None)\n--\n\n"
               "Get demand forecast.",
               "get demand forecast">(),
    api_method<&revenue_forecast,
               "revenue_forecast($self, periods_ahead=None, granularity=None)\n--\n\n"
               "Get revenue forecast.",
               "get revenue forecast">(),
};

}  // namespace

// Registers the class as Analytics with a one-line class docstring and the fourteen methods above.
constinit ClassDef Analytics::py_class = module_made_class<Analytics>(
    "Analytics", "Business intelligence and forecasting operations.", kAnalyticsMethods);

}  // namespace veltrane::python
