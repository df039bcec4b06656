/*
 * Forwards work-order, production-batch and quality calls to their repositories on the backend.
 * Only the production batch operations call backend.require first; work orders and quality
 * listings go straight through. Results and exceptions come back from the repository untouched,
 * and nothing is published.
 */
#include "embedded/facade/manufacturing.h"
#include "db/repos/production_batches.h"
#include "db/repos/quality.h"
#include "db/repos/work_orders.h"

namespace veltrane::embedded {

namespace {

// The only feature this file checks.
constexpr auto kProductionBatches = db::Feature::kProductionBatches;

}  // namespace

core::WorkOrder work_orders_create(const db::DatabaseBackend& backend,
                                   const core::CreateWorkOrder& input) {
  // Work orders have no feature gate, unlike production batches below.
  return backend.work_orders().create(input);
}

std::vector<core::WorkOrder> work_orders_list(const db::DatabaseBackend& backend,
                                              const core::WorkOrderFilter& filter) {
  return backend.work_orders().list(filter);
}

core::ProductionBatch production_batches_create(const db::DatabaseBackend& backend,
                                                const core::CreateProductionBatch& input) {
  backend.require(kProductionBatches);
  return backend.production_batches().create(input);
}

core::ProductionBatch production_batches_update(const db::DatabaseBackend& backend,
                                                const base::Uuid& id,
                                                const core::UpdateProductionBatch& input) {
  // Checked on update as well as create, so a disabled domain cannot change existing batches
  // either.
  backend.require(kProductionBatches);
  return backend.production_batches().update(id, input);
}

std::vector<core::Inspection> quality_list_inspections(const db::DatabaseBackend& backend,
                                                       const core::InspectionFilter& filter) {
  // Quality reads are ungated and return whatever list the filter selects, which may be empty.
  return backend.quality().list_inspections(filter);
}

std::vector<core::NonConformance> quality_list_ncrs(const db::DatabaseBackend& backend,
                                                    const core::NonConformanceFilter& filter) {
  return backend.quality().list_ncrs(filter);
}

}  // namespace veltrane::embedded
