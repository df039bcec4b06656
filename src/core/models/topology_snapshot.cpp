/*
 * Grades a capture from its counts alone; open_orders and signals play no part, and because of the
 * order of checks an all-zero capture is unknown rather than critical.
 */
#include "core/models/topology_snapshot.h"

namespace veltrane::core {

HealthGrade derive_health_grade(const CaptureTopologySnapshot& c) {
  if (c.channels_total == 0 && c.warehouses_total == 0 && c.products_total == 0) {
    return HealthGrade::kUnknown;
  }
  if (c.channels_active == 0) return HealthGrade::kCritical;
  if (c.warehouses_total != 0 && c.products_total != 0) return HealthGrade::kHealthy;
  return HealthGrade::kDegraded;
}

}  // namespace veltrane::core
