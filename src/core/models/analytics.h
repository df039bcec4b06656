// Analytics: the query and result records of the read-only reports over orders, customers,
// stock and returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::core {

// Named windows relative to now, plus kAllTime and kCustom. Only kCustom reads
// AnalyticsQuery::custom_range.
enum class TimePeriod {
  kToday,
  kYesterday,
  kLast7Days,
  kLast30Days,
  kThisMonth,
  kLastMonth,
  kThisQuarter,
  kLastQuarter,
  kThisYear,
  kLastYear,
  kAllTime,
  kCustom,
};

// The width of each bucket in a time series such as RevenueByPeriod.
enum class TimeGranularity { kHour, kDay, kWeek, kMonth, kQuarter, kYear };

struct AnalyticsQuery {
  std::optional<TimePeriod> period;            // absent: the last 30 days
  std::optional<TimeGranularity> granularity;  // absent: Day
  std::optional<uint32_t> limit;               // absent: 10
  // The window of Custom: each end optional.
  std::optional<std::pair<std::optional<base::Timestamp>, std::optional<base::Timestamp>>>
      custom_range;
};

// Totals over one window, whose bounds are given by period_start and period_end; the growth fields
// compare it with another window.
struct SalesSummary {
  base::Decimal total_revenue;
  int64_t order_count = 0;
  base::Decimal average_order_value;
  int64_t items_sold = 0;
  int64_t unique_customers = 0;
  base::Timestamp period_start;
  base::Timestamp period_end;
  // Absent when the growth leaves the decimal range.
  std::optional<base::Decimal> revenue_growth_percent;
  // Optional, like revenue_growth_percent.
  std::optional<base::Decimal> order_growth_percent;
};

// period is the bucket's text label, and period_start is the timestamp where the bucket begins.
struct RevenueByPeriod {
  std::string period;
  base::Decimal revenue;
  int64_t order_count = 0;
  base::Timestamp period_start;
};

// product_id is optional, so a sold line with no matching product still counts here.
// ProductPerformance, by contrast, always has one.
struct TopProduct {
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  int64_t units_sold = 0;
  base::Decimal revenue;
  int64_t order_count = 0;
  base::Decimal average_price;
};

struct ProductPerformance {
  base::Uuid product_id;
  std::string sku;
  std::string name;
  int64_t units_sold = 0;
  base::Decimal revenue;
  int64_t previous_units_sold = 0;
  base::Decimal previous_revenue;
  base::Decimal units_growth_percent;
  // Both growth fields are plain decimals, unlike the optional growth fields of SalesSummary.
  base::Decimal revenue_growth_percent;
};

struct CustomerMetrics {
  int64_t total_customers = 0;
  int64_t new_customers = 0;
  int64_t returning_customers = 0;
  base::Decimal average_lifetime_value;
  base::Decimal average_orders_per_customer;
};

struct TopCustomer {
  base::Uuid customer_id;
  std::string email;
  std::string name;
  base::Decimal total_spent;
  int64_t order_count = 0;
  base::Decimal average_order_value;
  std::optional<base::Timestamp> first_order;
  std::optional<base::Timestamp> last_order;
};

// One counter per order status, plus total.
struct OrderStatusBreakdown {
  int64_t pending = 0;
  int64_t confirmed = 0;
  int64_t processing = 0;
  int64_t shipped = 0;
  int64_t delivered = 0;
  int64_t cancelled = 0;
  int64_t refunded = 0;
  int64_t total = 0;
};

// The averages and percentages are optional, so a window with nothing to measure leaves them
// empty; the two counts are plain integers.
struct FulfillmentMetrics {
  std::optional<base::Decimal> avg_time_to_ship_hours;
  std::optional<base::Decimal> avg_time_to_deliver_hours;
  std::optional<base::Decimal> on_time_shipping_percent;
  std::optional<base::Decimal> on_time_delivery_percent;
  int64_t shipped_today = 0;
  int64_t awaiting_shipment = 0;
};

struct InventoryHealth {
  int64_t total_skus = 0;
  int64_t in_stock_skus = 0;
  int64_t low_stock_skus = 0;
  int64_t out_of_stock_skus = 0;
  base::Decimal total_value;
};

// Quantities are decimals, not integers. Reorder point, daily sales and days of stock may each be
// absent.
struct LowStockItem {
  std::string sku;
  std::string name;
  base::Decimal on_hand;
  base::Decimal allocated;
  base::Decimal available;
  std::optional<base::Decimal> reorder_point;
  std::optional<base::Decimal> average_daily_sales;
  std::optional<base::Decimal> days_of_stock;
};

struct InventoryMovement {
  std::string sku;
  std::string name;
  int64_t units_sold = 0;
  int64_t units_received = 0;
  int64_t units_returned = 0;
  int64_t units_adjusted = 0;
  int64_t net_change = 0;
};

// percentage is this reason's share of the returns in the report.
struct ReturnReasonStat {
  std::string reason;
  int64_t count = 0;
  base::Decimal percentage;
};

struct ReturnedSkuStat {
  std::string sku;
  std::string name;
  int64_t units_returned = 0;
  int64_t units_sold = 0;
  base::Decimal return_rate_percent;
};

struct ReturnMetrics {
  std::vector<ReturnReasonStat> returns_by_reason;
  std::vector<ReturnedSkuStat> top_returned_skus;
  int64_t total_returns = 0;
  base::Decimal return_rate_percent;
  base::Decimal total_refunded;
};

enum class DemandTrend { kRising, kStable, kFalling };

// days_until_stockout and recommended_reorder_qty are optional. trend classifies the direction of
// demand as rising, stable or falling.
struct DemandForecast {
  std::string sku;
  std::string name;
  base::Decimal average_daily_demand;
  base::Decimal forecasted_demand;
  base::Decimal confidence;
  base::Decimal current_stock;
  std::optional<int32_t> days_until_stockout;
  std::optional<base::Decimal> recommended_reorder_qty;
  DemandTrend trend = DemandTrend::kStable;
};

// A forecast for one period with the interval lower_bound to upper_bound. based_on_periods counts
// the past periods the forecast draws on.
struct RevenueForecast {
  std::string period;
  base::Decimal forecasted_revenue;
  base::Decimal lower_bound;
  base::Decimal upper_bound;
  base::Decimal confidence_level;
  uint32_t based_on_periods = 0;
};

}  // namespace veltrane::core
