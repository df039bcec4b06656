// Shipment storage: shipments with their items and tracking events, their status changes, and
// batches. Failures of single operations are DatabaseError with SQLite's own text; the atomic
// batches classify them like every other repository.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/shipment.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ShipmentRepository {
 public:
  explicit ShipmentRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The shipment and its items in one transaction; the record built, not read back.
  core::Shipment create(const core::CreateShipment& input);
  std::optional<core::Shipment> get(const base::Uuid& id);
  std::optional<core::Shipment> get_by_number(const std::string& number);
  std::optional<core::Shipment> get_by_tracking_number(const std::string& tracking_number);
  // Merges the given fields and derives the tracking link again; NotFound when absent.
  core::Shipment update(const base::Uuid& id, const core::UpdateShipment& input);
  // Newest first; 100 by default.
  std::vector<core::Shipment> list(const core::ShipmentFilter& filter);
  std::vector<core::Shipment> list_for_order(const base::Uuid& order_id);

  // Status changes check no transition. delete marks the shipment cancelled and succeeds
  // whether or not it exists (`delete`).
  void delete_shipment(const base::Uuid& id);
  core::Shipment mark_processing(const base::Uuid& id);
  core::Shipment mark_ready_to_ship(const base::Uuid& id);
  // A given tracking number replaces the stored one and, for a carrier with a tracking page,
  // the link; shipped_at is stamped on every call.
  core::Shipment ship(const base::Uuid& id, const std::optional<std::string>& tracking_number);
  core::Shipment mark_in_transit(const base::Uuid& id);
  core::Shipment mark_out_for_delivery(const base::Uuid& id);
  core::Shipment mark_delivered(const base::Uuid& id);
  core::Shipment mark_failed(const base::Uuid& id);
  core::Shipment put_on_hold(const base::Uuid& id);
  core::Shipment cancel(const base::Uuid& id);

  core::ShipmentItem add_item(const base::Uuid& shipment_id, const core::CreateShipmentItem& input);
  void remove_item(const base::Uuid& item_id);
  std::vector<core::ShipmentItem> get_items(const base::Uuid& shipment_id);
  core::ShipmentEvent add_event(const base::Uuid& shipment_id,
                                const core::CreateShipmentEvent& input);
  // Newest event_time first.
  std::vector<core::ShipmentEvent> get_events(const base::Uuid& shipment_id);
  // Applies order, status and carrier; the paging fields are ignored.
  int64_t count(const core::ShipmentFilter& filter);

  // At most 1000 items each. The per-item delete keeps items and events; the atomic one
  // removes them.
  BatchResult<core::Shipment> create_batch(const std::vector<core::CreateShipment>& inputs);
  std::vector<core::Shipment> create_batch_atomic(const std::vector<core::CreateShipment>& inputs);
  BatchResult<core::Shipment> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdateShipment>>& inputs);
  std::vector<core::Shipment> update_batch_atomic(
      const std::vector<std::pair<base::Uuid, core::UpdateShipment>>& inputs);
  BatchResult<base::Uuid> delete_batch(const std::vector<base::Uuid>& ids);
  void delete_batch_atomic(const std::vector<base::Uuid>& ids);
  // In the database's order; missing ids left out, repeated ids once.
  std::vector<core::Shipment> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::Shipment set_status(const base::Uuid& id, core::ShipmentStatus status);
  core::Shipment get_existing(const base::Uuid& id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
