// Held channel orders: orders from outside channels kept with their lines until every line
// is resolved, then posted.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/purgatory.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PurgatoryRepository {
 public:
  explicit PurgatoryRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Refuses an order without lines before anything is written.
  core::PurgatoryOrder ingest(core::IngestPurgatoryOrder input);
  std::optional<core::PurgatoryOrder> get(const base::Uuid& id);
  // Newest first, each with all its lines; unposted orders unless asked otherwise.
  std::vector<core::PurgatoryOrder> list(const core::PurgatoryOrderFilter& filter);
  // Sets the given fields of one line of the order. NotFound, with nothing written, when the
  // order does not exist or the line is not one of its lines.
  core::PurgatoryOrder map_line(const base::Uuid& order_id, const base::Uuid& line_id,
                                core::MapPurgatoryLine input);
  // Conflict when already posted; ValidationError "<n> line(s) still unresolved" when not ready.
  core::PurgatoryOrder post(const base::Uuid& order_id);
  void delete_order(const base::Uuid& order_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::PurgatoryOrder read_purgatory_order_row(const Statement& row);
core::PurgatoryLineItem read_purgatory_line_row(const Statement& row);

}  // namespace veltrane::db
