// Serial number storage: single units with their status, history of life events and
// reservations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/models/serial.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class SerialRepository {
 public:
  explicit SerialRepository(std::shared_ptr<ConnectionPool> pool,
                            const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::SerialNumber create(const core::CreateSerialNumber& input);
  // All or none, each unit with its `created` history row.
  std::vector<core::SerialNumber> create_bulk(const core::BulkCreateSerialNumbers& input);
  std::optional<core::SerialNumber> get(const base::Uuid& id);
  std::optional<core::SerialNumber> get_by_serial(std::string_view serial);
  core::SerialNumber update(const base::Uuid& id, const core::UpdateSerialNumber& input);
  // Newest first; 100 by default.
  std::vector<core::SerialNumber> list(const core::SerialNumberFilter& filter);
  // Only an available unit whose one event is its creation.
  void delete_serial(const base::Uuid& id);

  core::SerialNumber change_status(const core::ChangeSerialStatus& input);
  core::SerialReservation reserve(const core::ReserveSerial& input);
  void release_reservation(const base::Uuid& reservation_id);
  void confirm_reservation(const base::Uuid& reservation_id);

  core::SerialNumber move_location(const core::MoveSerialLocation& input);
  core::SerialNumber transfer_owner(const core::TransferSerialOwner& input);
  core::SerialNumber sell(const base::Uuid& id, const base::Uuid& customer_id,
                          const std::optional<base::Uuid>& order_id);
  core::SerialNumber ship(const base::Uuid& id, const base::Uuid& shipment_id);
  core::SerialNumber record_return(const base::Uuid& id, const base::Uuid& return_id);
  core::SerialNumber activate(const base::Uuid& id);
  core::SerialNumber quarantine(const base::Uuid& id, const std::string& reason);
  core::SerialNumber release_quarantine(const base::Uuid& id);
  core::SerialNumber scrap(const base::Uuid& id, const std::string& reason);

  // Newest first; 100 by default.
  std::vector<core::SerialHistory> get_history(const base::Uuid& id,
                                               const core::SerialHistoryFilter& filter);
  // The unit with its ten newest events, product name, lot and warranty; none when no unit
  // has that serial.
  std::optional<core::SerialTraceability> trace(std::string_view serial);
  core::SerialLookup lookup_serial(std::string_view serial);
  // Oldest first, exactly `limit` at most.
  std::vector<core::SerialNumber> get_available_serials(std::string_view sku, uint32_t limit);
  std::vector<core::SerialNumber> get_serials_by_lot(const base::Uuid& lot_id);
  std::vector<core::SerialNumber> get_serials_by_customer(const base::Uuid& customer_id);
  // The rows `list` would match, without its paging.
  int64_t count(const core::SerialNumberFilter& filter);
  // Each item created on its own; no size limit.
  BatchResult<core::SerialNumber> create_batch(const std::vector<core::CreateSerialNumber>& inputs);
  std::vector<core::SerialNumber> get_batch(const std::vector<base::Uuid>& ids);
  std::vector<core::SerialNumber> get_batch_by_serials(const std::vector<std::string>& serials);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// "SN-" and the first 12 hexadecimal digits of a new random UUID, upper-cased.
std::string generate_serial_number();

core::SerialNumber read_serial_number(const Statement& row);
core::SerialReservation read_serial_reservation(const Statement& row);
core::SerialHistory read_serial_history(const Statement& row);

}  // namespace veltrane::db
