// Return, inbound-shipment and receiving operations of the embedded facade. Creating a return
// checks its input and announces ReturnRequested; the others are the repository call as given,
// behind the inbound-shipments feature check where it applies.
#pragma once

#include <vector>

#include "core/models/inbound_shipment.h"
#include "core/models/receiving.h"
#include "core/models/returns.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Refuses a nil order id or no items, then the first item with a nil order item id or a
// quantity below one (InvalidInput, first problem only); then creates the return and publishes
// ReturnRequested stamped with its creation time, also when a stored key replayed it.
core::Return returns_create(const db::DatabaseBackend& backend, EventBus& events,
                            const core::CreateReturn& input);

core::InboundShipment inbound_shipments_create(const db::DatabaseBackend& backend,
                                               const core::CreateInboundShipment& input);
std::vector<core::InboundShipment> inbound_shipments_list(
    const db::DatabaseBackend& backend, const core::InboundShipmentFilter& filter);
core::InboundShipment inbound_shipments_receive_line(const db::DatabaseBackend& backend,
                                                     const base::Uuid& shipment_id,
                                                     const base::Uuid& line_id,
                                                     const base::Decimal& quantity);

core::Receipt receiving_create_receipt(const db::DatabaseBackend& backend,
                                       const core::CreateReceipt& input);

}  // namespace veltrane::embedded
