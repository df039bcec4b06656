// Warehouse, cycle-count, zone shipping method, transfer-order and unit-of-measure operations
// of the embedded facade.
// Each is the repository call as given, behind the domain's feature check where it has one;
// none announces anything.
#pragma once

#include <vector>

#include "core/models/shipping_zone.h"
#include "core/models/transfer_order.h"
#include "core/models/unit_of_measure.h"
#include "core/models/warehouse.h"
#include "db/backend.h"

namespace veltrane::embedded {

// No feature check precedes this call; the location is created whenever the warehouse repository
// accepts it.
core::Location warehouse_create_location(const db::DatabaseBackend& backend,
                                         const core::CreateLocation& input);

// Also served by the warehouse repository, and also ungated.
core::CycleCount cycle_counts_create(const db::DatabaseBackend& backend,
                                     const core::CreateCycleCount& input);
// Records the counted lines against the cycle count id and returns the CycleCount the repository
// gives back.
core::CycleCount cycle_counts_record_counts(
    const db::DatabaseBackend& backend, const base::Uuid& id,
    const std::vector<core::RecordCycleCountLineInput>& entries);

// Requires the zone shipping methods feature before creating the method.
core::ZoneShippingMethod shipping_zones_create_method(const db::DatabaseBackend& backend,
                                                      const core::CreateZoneShippingMethod& input);

// Transfer-order create, list and receive_line all require the transfer orders feature first.
core::TransferOrder transfer_orders_create(const db::DatabaseBackend& backend,
                                           const core::CreateTransferOrder& input);
std::vector<core::TransferOrder> transfer_orders_list(const db::DatabaseBackend& backend,
                                                      const core::TransferOrderFilter& filter);
// Receives quantity against line_id within order_id and returns the whole order, not just the
// line.
core::TransferOrder transfer_orders_receive_line(const db::DatabaseBackend& backend,
                                                 const base::Uuid& order_id,
                                                 const base::Uuid& line_id,
                                                 const base::Decimal& quantity);

// Requires the units of measure feature before storing the conversion rule.
core::UnitConversionRule units_of_measure_create_rule(const db::DatabaseBackend& backend,
                                                      const core::CreateConversionRule& input);

}  // namespace veltrane::embedded
