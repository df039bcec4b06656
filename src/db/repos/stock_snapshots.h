// Stock snapshot storage: point-in-time stock per SKU exactly as the caller gave it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/stock_snapshot.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class StockSnapshotRepository {
 public:
  explicit StockSnapshotRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Stores the header with its totals and every line; returns it read back (lines by SKU).
  core::StockSnapshot capture(core::CaptureStockSnapshot request);
  std::optional<core::StockSnapshot> get(const base::Uuid& id);
  // The most recently captured snapshot, with its lines.
  std::optional<core::StockSnapshot> latest();
  // Newest first, without lines; at most 1000 (500 by default).
  std::vector<core::StockSnapshot> list(std::optional<uint32_t> limit,
                                        std::optional<uint32_t> offset);
  // Removes the header and its lines; an unknown id is no error.
  void delete_snapshot(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::StockSnapshot read_stock_snapshot_row(const Statement& row);
core::StockSnapshotLine read_stock_snapshot_line_row(const Statement& row);

}  // namespace veltrane::db
