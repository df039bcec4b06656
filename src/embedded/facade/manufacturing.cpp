#include "embedded/facade/manufacturing.h"

namespace veltrane::embedded {

core::WorkOrder work_orders_create(const db::DatabaseBackend& backend,
                                   const core::CreateWorkOrder& input) {
  return backend.work_orders().create(input);
}

std::vector<core::WorkOrder> work_orders_list(const db::DatabaseBackend& backend,
                                              const core::WorkOrderFilter& filter) {
  return backend.work_orders().list(filter);
}

}  // namespace veltrane::embedded
