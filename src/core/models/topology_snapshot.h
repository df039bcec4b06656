// Topology snapshots: caller-supplied counts of the store's landscape with a derived grade.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/topology_snapshot.h"

namespace veltrane::core {

struct TopologySnapshot {
  base::Uuid id;
  int64_t channels_total = 0;
  int64_t channels_active = 0;
  int64_t warehouses_total = 0;
  int64_t products_total = 0;
  int64_t open_orders = 0;
  HealthGrade health = HealthGrade::kUnknown;
  base::json::Value signals;
  base::Timestamp captured_at;
};

struct CaptureTopologySnapshot {
  int64_t channels_total = 0;
  int64_t channels_active = 0;
  int64_t warehouses_total = 0;
  int64_t products_total = 0;
  int64_t open_orders = 0;
  base::json::Value signals;  // JSON null when the caller gives none
};

struct TopologySnapshotFilter {
  std::optional<HealthGrade> health;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Only whether a count is zero matters: no totals at all is unknown, no active channel is
// critical, warehouses and products both present is healthy, anything else degraded.
HealthGrade derive_health_grade(const CaptureTopologySnapshot& counts);

}  // namespace veltrane::core
