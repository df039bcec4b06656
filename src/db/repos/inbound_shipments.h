// Inbound shipment storage: advance ship notices and their lines. Receiving a line raises its
// received quantity, never past what was announced; no stock moves here.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/inbound_shipment.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class InboundShipmentRepository {
 public:
  explicit InboundShipmentRepository(std::shared_ptr<ConnectionPool> pool,
                                     const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::InboundShipment create(const core::CreateInboundShipment& input);
  std::optional<core::InboundShipment> get(const base::Uuid& id);
  // Newest first, each with its lines in sku order; at most 1000 (500 by default).
  std::vector<core::InboundShipment> list(const core::InboundShipmentFilter& filter);
  // From any status.
  core::InboundShipment mark_in_transit(const base::Uuid& id);
  core::InboundShipment mark_arrived(const base::Uuid& id);
  core::InboundShipment receive_line(const base::Uuid& shipment_id, const base::Uuid& line_id,
                                     const base::Decimal& quantity);
  core::InboundShipment cancel(const base::Uuid& id);

 private:
  core::InboundShipment set_status(const base::Uuid& id, std::string_view status);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::InboundShipment read_inbound_shipment_row(const Statement& row);
core::InboundShipmentItem read_inbound_shipment_item_row(const Statement& row);

}  // namespace veltrane::db
