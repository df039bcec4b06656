// Transfer order storage: orders between two warehouses with their lines. Shipping and
// receiving change line quantities and the header's status; no stock moves here.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/transfer_order.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class TransferOrderRepository {
 public:
  explicit TransferOrderRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::TransferOrder create(const core::CreateTransferOrder& input);
  std::optional<core::TransferOrder> get(const base::Uuid& id);
  // Newest first, each with its lines; at most 1000 (500 by default).
  std::vector<core::TransferOrder> list(const core::TransferOrderFilter& filter);
  // Every line shipped in full; from any status.
  core::TransferOrder ship(const base::Uuid& id);
  core::TransferOrder receive_line(const base::Uuid& order_id, const base::Uuid& line_id,
                                   const base::Decimal& quantity);
  core::TransferOrder cancel(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::TransferOrder read_transfer_order_row(const Statement& row);
core::TransferOrderItem read_transfer_order_item_row(const Statement& row);

}  // namespace veltrane::db
