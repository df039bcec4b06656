// Record classes of the analytics reports. Exact decimals cross as floats (the float regime);
// counts cross whole, as the reports computed them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/models/analytics.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Counts default to 0, so a default-built record reads zero counts; the decimals take
// base::Decimal's own default.
struct SalesSummary {
  base::Decimal total_revenue;
  std::int64_t order_count = 0;
  base::Decimal average_order_value;
  std::int64_t items_sold = 0;
  std::int64_t unique_customers = 0;
  // Defined in analytics.cpp as a constinit ClassDef built from this record's field table.
  static ClassDef py_class;
};

struct RevenueByPeriod {
  std::string period;
  base::Decimal revenue;
  std::int64_t order_count = 0;
  base::Timestamp period_start;
  static ClassDef py_class;
};

// product_id is optional here but required in ProductPerformance, so a top-product row may carry
// no product id.
struct TopProduct {
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  std::int64_t units_sold = 0;
  base::Decimal revenue;
  std::int64_t order_count = 0;
  static ClassDef py_class;
};

// The previous_* members hold the comparison period's figures, and the growth members are decimals
// that analytics.cpp exposes as floats.
struct ProductPerformance {
  base::Uuid product_id;
  std::string sku;
  std::string name;
  std::int64_t units_sold = 0;
  base::Decimal revenue;
  std::int64_t previous_units_sold = 0;
  base::Decimal previous_revenue;
  base::Decimal units_growth_percent;
  base::Decimal revenue_growth_percent;
  static ClassDef py_class;
};

struct CustomerMetrics {
  std::int64_t total_customers = 0;
  std::int64_t new_customers = 0;
  std::int64_t returning_customers = 0;
  base::Decimal average_lifetime_value;
  base::Decimal average_orders_per_customer;
  static ClassDef py_class;
};

struct TopCustomer {
  base::Uuid customer_id;
  std::string name;
  std::string email;
  std::int64_t order_count = 0;
  base::Decimal total_spent;
  base::Decimal average_order_value;
  static ClassDef py_class;
};

struct InventoryHealth {
  std::int64_t total_skus = 0;
  std::int64_t in_stock_skus = 0;
  std::int64_t low_stock_skus = 0;
  std::int64_t out_of_stock_skus = 0;
  base::Decimal total_value;
  static ClassDef py_class;
};

// Stock quantities are decimals rather than integers, unlike the unit counts in InventoryMovement.
struct LowStockItem {
  std::string sku;
  std::string name;
  base::Decimal on_hand;
  base::Decimal allocated;
  base::Decimal available;
  std::optional<base::Decimal> reorder_point;
  std::optional<base::Decimal> average_daily_sales;
  std::optional<base::Decimal> days_of_stock;
  static ClassDef py_class;
};

// Every quantity here is a signed 64-bit count, so net_change and units_adjusted can hold negative
// values.
struct InventoryMovement {
  std::string sku;
  std::string name;
  std::int64_t units_sold = 0;
  std::int64_t units_received = 0;
  std::int64_t units_returned = 0;
  std::int64_t units_adjusted = 0;
  std::int64_t net_change = 0;
  static ClassDef py_class;
};

struct OrderStatusBreakdown {
  std::int64_t pending = 0;
  std::int64_t confirmed = 0;
  std::int64_t processing = 0;
  std::int64_t shipped = 0;
  std::int64_t delivered = 0;
  std::int64_t cancelled = 0;
  std::int64_t refunded = 0;
  static ClassDef py_class;
};

// Only the two daily counts are required; each average or percentage may be absent.
struct FulfillmentMetrics {
  std::optional<base::Decimal> avg_time_to_ship_hours;
  std::optional<base::Decimal> avg_time_to_deliver_hours;
  std::optional<base::Decimal> on_time_shipping_percent;
  std::optional<base::Decimal> on_time_delivery_percent;
  std::int64_t shipped_today = 0;
  std::int64_t awaiting_shipment = 0;
  static ClassDef py_class;
};

struct ReturnMetrics {
  std::int64_t total_returns = 0;
  base::Decimal return_rate_percent;
  base::Decimal total_refunded;
  static ClassDef py_class;
};

// days_until_stockout is the only 32-bit integer among these records, and it is optional.
struct DemandForecast {
  std::string sku;
  std::string name;
  base::Decimal average_daily_demand;
  base::Decimal forecasted_demand;
  base::Decimal confidence;
  base::Decimal current_stock;
  std::optional<std::int32_t> days_until_stockout;
  std::optional<base::Decimal> recommended_reorder_qty;
  std::string trend;
  static ClassDef py_class;
};

// period is text as in RevenueByPeriod, but no period_start timestamp accompanies it here.
struct RevenueForecast {
  std::string period;
  base::Decimal forecasted_revenue;
  base::Decimal lower_bound;
  base::Decimal upper_bound;
  base::Decimal confidence_level;
  std::int64_t based_on_periods = 0;
  static ClassDef py_class;
};

}  // namespace veltrane::python
