/*
 * Forwards warehouse, cycle-count, shipping-zone, transfer-order and unit-of-measure operations to
 * their repositories. Zone shipping methods, transfer orders and unit conversion rules first pass
 * backend.require for their feature. Warehouse locations and cycle counts use the warehouse
 * repository with no check. Nothing is cached or published, so each call's outcome is the
 * repository's.
 */
#include "embedded/facade/logistics.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/units_of_measure.h"
#include "db/repos/warehouse.h"
#include "db/repos/zone_shipping_methods.h"

namespace veltrane::embedded {

namespace {

// Aliases for the three features this file checks; warehouse work has none.
constexpr auto kZoneShippingMethods = db::Feature::kZoneShippingMethods;
constexpr auto kTransferOrders = db::Feature::kTransferOrders;
constexpr auto kUnitsOfMeasure = db::Feature::kUnitsOfMeasure;

}  // namespace

core::Location warehouse_create_location(const db::DatabaseBackend& backend,
                                         const core::CreateLocation& input) {
  return backend.warehouse().create_location(input);
}

core::CycleCount cycle_counts_create(const db::DatabaseBackend& backend,
                                     const core::CreateCycleCount& input) {
  // Cycle counts live in the warehouse repository, so they share its lack of a feature check.
  return backend.warehouse().create_cycle_count(input);
}

core::CycleCount cycle_counts_record_counts(
    const db::DatabaseBackend& backend, const base::Uuid& id,
    const std::vector<core::RecordCycleCountLineInput>& entries) {
  // entries is passed through whole; this function neither filters nor reorders the count lines.
  return backend.warehouse().record_counts(id, entries);
}

core::ZoneShippingMethod shipping_zones_create_method(const db::DatabaseBackend& backend,
                                                      const core::CreateZoneShippingMethod& input) {
  backend.require(kZoneShippingMethods);
  return backend.zone_shipping_methods().create(input);
}

core::TransferOrder transfer_orders_create(const db::DatabaseBackend& backend,
                                           const core::CreateTransferOrder& input) {
  backend.require(kTransferOrders);
  return backend.transfer_orders().create(input);
}

std::vector<core::TransferOrder> transfer_orders_list(const db::DatabaseBackend& backend,
                                                      const core::TransferOrderFilter& filter) {
  // Even the list read is gated, so a disabled domain rejects reads as well as writes.
  backend.require(kTransferOrders);
  return backend.transfer_orders().list(filter);
}

core::TransferOrder transfer_orders_receive_line(const db::DatabaseBackend& backend,
                                                 const base::Uuid& order_id,
                                                 const base::Uuid& line_id,
                                                 const base::Decimal& quantity) {
  backend.require(kTransferOrders);
  // Beyond the feature gate, the facade makes no check of its own on the order, the line or the
  // quantity.
  return backend.transfer_orders().receive_line(order_id, line_id, quantity);
}

core::UnitConversionRule units_of_measure_create_rule(const db::DatabaseBackend& backend,
                                                      const core::CreateConversionRule& input) {
  backend.require(kUnitsOfMeasure);
  return backend.units_of_measure().create_rule(input);
}

}  // namespace veltrane::embedded
