// Manufacturing and quality operations of the embedded facade: each is the repository call as given,
// behind the domain's feature check where it has one; none announces anything.
#pragma once

#include <vector>

#include "core/models/manufacturing.h"
#include "core/models/production_batch.h"
#include "core/models/quality.h"
#include "db/backend.h"

namespace veltrane::embedded {

core::WorkOrder work_orders_create(const db::DatabaseBackend& backend,
                                   const core::CreateWorkOrder& input);
std::vector<core::WorkOrder> work_orders_list(const db::DatabaseBackend& backend,
                                              const core::WorkOrderFilter& filter);

core::ProductionBatch production_batches_create(const db::DatabaseBackend& backend,
                                                const core::CreateProductionBatch& input);
core::ProductionBatch production_batches_update(const db::DatabaseBackend& backend,
                                                const base::Uuid& id,
                                                const core::UpdateProductionBatch& input);

std::vector<core::Inspection> quality_list_inspections(const db::DatabaseBackend& backend,
                                                      const core::InspectionFilter& filter);
std::vector<core::NonConformance> quality_list_ncrs(const db::DatabaseBackend& backend,
                                                   const core::NonConformanceFilter& filter);

}  // namespace veltrane::embedded
