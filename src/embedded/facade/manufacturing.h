// Manufacturing operations of the embedded facade: each is the repository call as given;
// none announces anything.
#pragma once

#include <vector>

#include "core/models/manufacturing.h"
#include "db/backend.h"

namespace veltrane::embedded {

core::WorkOrder work_orders_create(const db::DatabaseBackend& backend,
                                   const core::CreateWorkOrder& input);
std::vector<core::WorkOrder> work_orders_list(const db::DatabaseBackend& backend,
                                              const core::WorkOrderFilter& filter);

}  // namespace veltrane::embedded
