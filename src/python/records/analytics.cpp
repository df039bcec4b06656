/*
 * Builds the Python class description of every analytics record: one constant table of FieldDefs
 * per record, then one constinit ClassDef that binds the record type, its table, a Python name and
 * a doc string through record_class. Each field<> names a member pointer and the Python attribute
 * name; a second template argument picks how the value crosses, with Float for required exact
 * decimals and OptionalFloat for optional ones, while integers, strings, UUIDs and timestamps use
 * the default form. Because the ClassDefs are constinit, they are set up at constant
 * initialization, before any dynamic initializer could read them.
 */
#include "python/records/analytics.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using Float = form::DecimalFloat;
using OptionalFloat = form::Optional<form::DecimalFloat>;

// Money fields go through Float while the three counts take the default form, so a Python caller
// gets floats for amounts and whole numbers for counts.
constexpr FieldDef kSalesSummaryFields[] = {
    field<&SalesSummary::total_revenue, Float>("total_revenue"),
    field<&SalesSummary::order_count>("order_count"),
    field<&SalesSummary::average_order_value, Float>("average_order_value"),
    field<&SalesSummary::items_sold>("items_sold"),
    field<&SalesSummary::unique_customers>("unique_customers"),
};

// period is text and period_start a timestamp; only revenue names an explicit form.
constexpr FieldDef kRevenueByPeriodFields[] = {
    field<&RevenueByPeriod::period>("period"),
    field<&RevenueByPeriod::revenue, Float>("revenue"),
    field<&RevenueByPeriod::order_count>("order_count"),
    field<&RevenueByPeriod::period_start>("period_start"),
};

// product_id is an optional Uuid yet takes the default form, unlike optional decimals, which this
// file always maps through OptionalFloat.
constexpr FieldDef kTopProductFields[] = {
    field<&TopProduct::product_id>("product_id"),
    field<&TopProduct::sku>("sku"),
    field<&TopProduct::name>("name"),
    field<&TopProduct::units_sold>("units_sold"),
    field<&TopProduct::revenue, Float>("revenue"),
    field<&TopProduct::order_count>("order_count"),
};

// Both growth percentages are exact decimals and cross as floats like the revenue fields;
// previous_units_sold stays whole.
constexpr FieldDef kProductPerformanceFields[] = {
    field<&ProductPerformance::product_id>("product_id"),
    field<&ProductPerformance::sku>("sku"),
    field<&ProductPerformance::name>("name"),
    field<&ProductPerformance::units_sold>("units_sold"),
    field<&ProductPerformance::revenue, Float>("revenue"),
    field<&ProductPerformance::previous_units_sold>("previous_units_sold"),
    field<&ProductPerformance::previous_revenue, Float>("previous_revenue"),
    field<&ProductPerformance::units_growth_percent, Float>("units_growth_percent"),
    field<&ProductPerformance::revenue_growth_percent, Float>("revenue_growth_percent"),
};

// The two averages cross as floats; the three customer counts stay whole.
constexpr FieldDef kCustomerMetricsFields[] = {
    field<&CustomerMetrics::total_customers>("total_customers"),
    field<&CustomerMetrics::new_customers>("new_customers"),
    field<&CustomerMetrics::returning_customers>("returning_customers"),
    field<&CustomerMetrics::average_lifetime_value, Float>("average_lifetime_value"),
    field<&CustomerMetrics::average_orders_per_customer, Float>("average_orders_per_customer"),
};

// Two money fields go through Float, order_count stays whole, and the id, name and email use the
// default form.
constexpr FieldDef kTopCustomerFields[] = {
    field<&TopCustomer::customer_id>("customer_id"),
    field<&TopCustomer::name>("name"),
    field<&TopCustomer::email>("email"),
    field<&TopCustomer::order_count>("order_count"),
    field<&TopCustomer::total_spent, Float>("total_spent"),
    field<&TopCustomer::average_order_value, Float>("average_order_value"),
};

// total_value is the only decimal; the four SKU counts take the default form.
constexpr FieldDef kInventoryHealthFields[] = {
    field<&InventoryHealth::total_skus>("total_skus"),
    field<&InventoryHealth::in_stock_skus>("in_stock_skus"),
    field<&InventoryHealth::low_stock_skus>("low_stock_skus"),
    field<&InventoryHealth::out_of_stock_skus>("out_of_stock_skus"),
    field<&InventoryHealth::total_value, Float>("total_value"),
};

// The first three stock figures are required decimals and the last three optional ones, so those
// three map through OptionalFloat, which keeps the absent case.
constexpr FieldDef kLowStockItemFields[] = {
    field<&LowStockItem::sku>("sku"),
    field<&LowStockItem::name>("name"),
    field<&LowStockItem::on_hand, Float>("on_hand"),
    field<&LowStockItem::allocated, Float>("allocated"),
    field<&LowStockItem::available, Float>("available"),
    field<&LowStockItem::reorder_point, OptionalFloat>("reorder_point"),
    field<&LowStockItem::average_daily_sales, OptionalFloat>("average_daily_sales"),
    field<&LowStockItem::days_of_stock, OptionalFloat>("days_of_stock"),
};

// Every member here is an int64 or a string, so no entry names a form.
constexpr FieldDef kInventoryMovementFields[] = {
    field<&InventoryMovement::sku>("sku"),
    field<&InventoryMovement::name>("name"),
    field<&InventoryMovement::units_sold>("units_sold"),
    field<&InventoryMovement::units_received>("units_received"),
    field<&InventoryMovement::units_returned>("units_returned"),
    field<&InventoryMovement::units_adjusted>("units_adjusted"),
    field<&InventoryMovement::net_change>("net_change"),
};

// Seven whole counts, one per order status, all in the default form.
constexpr FieldDef kOrderStatusBreakdownFields[] = {
    field<&OrderStatusBreakdown::pending>("pending"),
    field<&OrderStatusBreakdown::confirmed>("confirmed"),
    field<&OrderStatusBreakdown::processing>("processing"),
    field<&OrderStatusBreakdown::shipped>("shipped"),
    field<&OrderStatusBreakdown::delivered>("delivered"),
    field<&OrderStatusBreakdown::cancelled>("cancelled"),
    field<&OrderStatusBreakdown::refunded>("refunded"),
};

// All four time and percentage figures are optional decimals; the two daily counts are required
// integers.
constexpr FieldDef kFulfillmentMetricsFields[] = {
    field<&FulfillmentMetrics::avg_time_to_ship_hours, OptionalFloat>("avg_time_to_ship_hours"),
    field<&FulfillmentMetrics::avg_time_to_deliver_hours, OptionalFloat>("avg_time_to_deliver_hours"),
    field<&FulfillmentMetrics::on_time_shipping_percent, OptionalFloat>("on_time_shipping_percent"),
    field<&FulfillmentMetrics::on_time_delivery_percent, OptionalFloat>("on_time_delivery_percent"),
    field<&FulfillmentMetrics::shipped_today>("shipped_today"),
    field<&FulfillmentMetrics::awaiting_shipment>("awaiting_shipment"),
};

// One count followed by two decimals that cross as floats.
constexpr FieldDef kReturnMetricsFields[] = {
    field<&ReturnMetrics::total_returns>("total_returns"),
    field<&ReturnMetrics::return_rate_percent, Float>("return_rate_percent"),
    field<&ReturnMetrics::total_refunded, Float>("total_refunded"),
};

// days_until_stockout is an optional 32-bit integer and takes the default form, while the optional
// reorder quantity uses OptionalFloat; trend crosses as a plain string.
constexpr FieldDef kDemandForecastFields[] = {
    field<&DemandForecast::sku>("sku"),
    field<&DemandForecast::name>("name"),
    field<&DemandForecast::average_daily_demand, Float>("average_daily_demand"),
    field<&DemandForecast::forecasted_demand, Float>("forecasted_demand"),
    field<&DemandForecast::confidence, Float>("confidence"),
    field<&DemandForecast::current_stock, Float>("current_stock"),
    field<&DemandForecast::days_until_stockout>("days_until_stockout"),
    field<&DemandForecast::recommended_reorder_qty, OptionalFloat>("recommended_reorder_qty"),
    field<&DemandForecast::trend>("trend"),
};

// The forecast and both bounds cross as floats; based_on_periods is a whole count.
constexpr FieldDef kRevenueForecastFields[] = {
    field<&RevenueForecast::period>("period"),
    field<&RevenueForecast::forecasted_revenue, Float>("forecasted_revenue"),
    field<&RevenueForecast::lower_bound, Float>("lower_bound"),
    field<&RevenueForecast::upper_bound, Float>("upper_bound"),
    field<&RevenueForecast::confidence_level, Float>("confidence_level"),
    field<&RevenueForecast::based_on_periods>("based_on_periods"),
};

}  // namespace

// record_class takes the record type and its field table as template arguments and the Python
// class name and doc string as call arguments; every ClassDef below follows this pattern.
constinit ClassDef SalesSummary::py_class =
    record_class<SalesSummary, kSalesSummaryFields>("SalesSummary", "Sales summary metrics.");
constinit ClassDef RevenueByPeriod::py_class =
    record_class<RevenueByPeriod, kRevenueByPeriodFields>("RevenueByPeriod", "Revenue metrics grouped by time period.");
constinit ClassDef TopProduct::py_class =
    record_class<TopProduct, kTopProductFields>("TopProduct", "Top selling product metrics.");
constinit ClassDef ProductPerformance::py_class =
    record_class<ProductPerformance, kProductPerformanceFields>("ProductPerformance", "Product performance with period comparison.");
constinit ClassDef CustomerMetrics::py_class =
    record_class<CustomerMetrics, kCustomerMetricsFields>("CustomerMetrics", "Customer segment metrics.");
constinit ClassDef TopCustomer::py_class =
    record_class<TopCustomer, kTopCustomerFields>("TopCustomer", "Top customer by spend.");
constinit ClassDef InventoryHealth::py_class =
    record_class<InventoryHealth, kInventoryHealthFields>("InventoryHealth", "Inventory health summary.");
constinit ClassDef LowStockItem::py_class =
    record_class<LowStockItem, kLowStockItemFields>("LowStockItem", "Low stock item.");
constinit ClassDef InventoryMovement::py_class =
    record_class<InventoryMovement, kInventoryMovementFields>("InventoryMovement", "Inventory movement summary.");
constinit ClassDef OrderStatusBreakdown::py_class =
    record_class<OrderStatusBreakdown, kOrderStatusBreakdownFields>("OrderStatusBreakdown", "Order status breakdown.");
constinit ClassDef FulfillmentMetrics::py_class =
    record_class<FulfillmentMetrics, kFulfillmentMetricsFields>("FulfillmentMetrics", "Order fulfillment metrics.");
constinit ClassDef ReturnMetrics::py_class =
    record_class<ReturnMetrics, kReturnMetricsFields>("ReturnMetrics", "Return metrics.");
constinit ClassDef DemandForecast::py_class =
    record_class<DemandForecast, kDemandForecastFields>("DemandForecast", "Demand forecast for a SKU.");
constinit ClassDef RevenueForecast::py_class =
    record_class<RevenueForecast, kRevenueForecastFields>("RevenueForecast", "Revenue forecast.");

}  // namespace veltrane::python
