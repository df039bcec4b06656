// Analytics: read-only reports over orders, customers, stock and returns. Money is summed with
// decimal_sum and every average is an exact decimal quotient; a failing statement is an error,
// never a figure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/analytics.h"
#include "db/pool.h"

namespace veltrane::db {

class AnalyticsRepository {
 public:
  explicit AnalyticsRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::SalesSummary sales_summary(const core::AnalyticsQuery& query);
  std::vector<core::RevenueByPeriod> revenue_by_period(const core::AnalyticsQuery& query);
  std::vector<core::TopProduct> top_products(const core::AnalyticsQuery& query);
  std::vector<core::ProductPerformance> product_performance(const core::AnalyticsQuery& query);
  core::CustomerMetrics customer_metrics(const core::AnalyticsQuery& query);
  std::vector<core::TopCustomer> top_customers(const core::AnalyticsQuery& query);
  core::InventoryHealth inventory_health();
  std::vector<core::LowStockItem> low_stock_items(std::optional<base::Decimal> threshold);
  std::vector<core::InventoryMovement> inventory_movement(const core::AnalyticsQuery& query);
  core::OrderStatusBreakdown order_status_breakdown(const core::AnalyticsQuery& query);
  core::FulfillmentMetrics fulfillment_metrics(const core::AnalyticsQuery& query);
  core::ReturnMetrics return_metrics(const core::AnalyticsQuery& query);
  std::vector<core::DemandForecast> demand_forecast(
      const std::optional<std::vector<std::string>>& skus, uint32_t days_ahead);
  std::vector<core::RevenueForecast> revenue_forecast(uint32_t periods_ahead,
                                                      core::TimeGranularity granularity);
  // At most 1000 queries, each summarised as by sales_summary.
  std::vector<core::SalesSummary> batch_sales_summary(
      const std::vector<core::AnalyticsQuery>& queries);

  // The (start, end) window of a query against this repository's clock.
  std::pair<base::Timestamp, base::Timestamp> resolve_period(
      const core::AnalyticsQuery& query) const;

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
