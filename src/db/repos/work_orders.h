// Work order storage: orders to build a quantity of a product, their routing tasks and
// material lines, status changes without transition rules, completion and consumption that
// add up under concurrent writers, listing and batches. No operation moves stock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/manufacturing.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class WorkOrderRepository {
 public:
  explicit WorkOrderRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The order (planned) and its tasks in one transaction: a failing task stores nothing.
  core::WorkOrder create(const core::CreateWorkOrder& input);
  std::optional<core::WorkOrder> get(const base::Uuid& id);
  std::optional<core::WorkOrder> get_by_number(const std::string& number);
  core::WorkOrder update(const base::Uuid& id, const core::UpdateWorkOrder& input);
  // Newest first (ties by descending id); 500 by default, at most 1000.
  std::vector<core::WorkOrder> list(const core::WorkOrderFilter& filter);
  // Cancels; an unknown id is no error.
  void delete_work_order(const base::Uuid& id);
  core::WorkOrder start(const base::Uuid& id);
  // Adds `quantity` to the completed quantity; completed once it reaches the quantity to build.
  // `quantity` adds to what is completed; given as a float that stands for what is left to
  // build (core::settling_amount), it completes exactly that.
  core::WorkOrder complete(const base::Uuid& id, const base::Decimal& quantity,
                           bool from_float = false);
  core::WorkOrder hold(const base::Uuid& id);
  core::WorkOrder resume(const base::Uuid& id);
  core::WorkOrder cancel(const base::Uuid& id);

  core::WorkOrderTask add_task(const base::Uuid& work_order_id,
                               const core::CreateWorkOrderTask& input);
  core::WorkOrderTask update_task(const base::Uuid& id, const core::UpdateWorkOrderTask& input);
  void delete_task(const base::Uuid& id);
  std::vector<core::WorkOrderTask> get_tasks(const base::Uuid& work_order_id);
  core::WorkOrderTask start_task(const base::Uuid& id);
  core::WorkOrderTask complete_task(const base::Uuid& id,
                                    const std::optional<base::Decimal>& actual_hours);
  core::WorkOrderMaterial add_material(const base::Uuid& work_order_id,
                                       const core::CreateWorkOrderMaterial& input);
  // Adds `quantity` (of either sign) to the consumed total.
  core::WorkOrderMaterial consume_material(const base::Uuid& id, const base::Decimal& quantity);
  std::vector<core::WorkOrderMaterial> get_materials(const base::Uuid& work_order_id);

  int64_t count(const core::WorkOrderFilter& filter);

  BatchResult<core::WorkOrder> create_batch(const std::vector<core::CreateWorkOrder>& inputs);
  std::vector<core::WorkOrder> create_many(const std::vector<core::CreateWorkOrder>& inputs);
  BatchResult<core::WorkOrder> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdateWorkOrder>>& items);
  std::vector<core::WorkOrder> update_many(
      const std::vector<std::pair<base::Uuid, core::UpdateWorkOrder>>& items);
  BatchResult<base::Uuid> delete_batch(const std::vector<base::Uuid>& ids);
  void delete_many(const std::vector<base::Uuid>& ids);
  // The work orders found, in the order the store returns them.
  std::vector<core::WorkOrder> get_many(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
