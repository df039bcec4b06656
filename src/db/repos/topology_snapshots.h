// Topology snapshot storage: written once at capture, never changed.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/topology_snapshot.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class TopologySnapshotRepository {
 public:
  explicit TopologySnapshotRepository(std::shared_ptr<ConnectionPool> pool,
                                      const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::TopologySnapshot capture(const core::CaptureTopologySnapshot& input);
  std::optional<core::TopologySnapshot> get(const base::Uuid& id);
  std::optional<core::TopologySnapshot> latest();
  // Newest first; at most 1000 (500 by default).
  std::vector<core::TopologySnapshot> list(const core::TopologySnapshotFilter& filter);
  // An unknown id is no error.
  void delete_snapshot(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::TopologySnapshot read_topology_snapshot_row(const Statement& row);

}  // namespace veltrane::db
