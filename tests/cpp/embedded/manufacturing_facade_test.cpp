/*
 * Runs the work-order, production-batch and quality facade calls against one in-memory store. It
 * checks that listing returns what was created and that a batch update keeps its work orders, and
 * finally that the event log stays empty.
 */
#include "embedded/facade/manufacturing.h"

#include <gtest/gtest.h>

#include "db/repos/quality.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;

// The facade reaches each store through the backend and announces nothing.
TEST(ManufacturingFacade, PassesThroughAndPublishesNothing) {
  auto store = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend = store->backend();

  core::CreateWorkOrder wo;
  wo.product_id = base::Uuid::new_v4();
  wo.quantity_to_build = dec("3");
  const auto order = work_orders_create(backend, wo);
  // With an empty filter, the only work order is the first one listed.
  EXPECT_EQ(work_orders_list(backend, {}).at(0).id, order.id);

  core::CreateProductionBatch batch;
  batch.name = "Run 1";
  batch.work_order_ids = {order.id};
  const auto made = production_batches_create(backend, batch);
  core::UpdateProductionBatch done;
  done.status = core::ProductionBatchStatus::kCompleted;
  // The update changes only the status and leaves the batch's work-order list as it was.
  const auto updated = production_batches_update(backend, made.id, done);
  EXPECT_EQ(updated.status, core::ProductionBatchStatus::kCompleted);
  EXPECT_EQ(updated.work_order_ids, std::vector{order.id});

  core::CreateInspection inspection;
  inspection.reference_type = "work_order";
  inspection.reference_id = order.id;
  // The inspection and the NCR are created on the repository directly, and only listing goes
  // through the facade.
  const auto i = backend.quality().create_inspection(inspection);
  EXPECT_EQ(quality_list_inspections(backend, {}).at(0).id, i.id);
  core::CreateNonConformance ncr;
  ncr.sku = "A";
  ncr.description = "bent";
  ncr.quantity_affected = dec("1");
  ncr.inspection_id = i.id;
  // The NCR is tied to the inspection above by inspection_id.
  const auto n = backend.quality().create_ncr(ncr);
  EXPECT_EQ(quality_list_ncrs(backend, {}).at(0).id, n.id);

  // No manufacturing or quality call published an event.
  EXPECT_TRUE(store->event_bus().store()->events_since(0, 10).empty());
}

}  // namespace
}  // namespace veltrane::embedded
