// Production batch storage: every write runs in the retrying write transaction and returns
// the row as read back before COMMIT, so membership changes of one batch never lose ids.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/production_batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ProductionBatchRepository {
 public:
  explicit ProductionBatchRepository(std::shared_ptr<ConnectionPool> pool,
                                     const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Always planned.
  core::ProductionBatch create(const core::CreateProductionBatch& input);
  std::optional<core::ProductionBatch> get(const base::Uuid& id);
  core::ProductionBatch update(const base::Uuid& id, const core::UpdateProductionBatch& input);
  // Newest first; 500 by default, at most 1000.
  std::vector<core::ProductionBatch> list(const core::ProductionBatchFilter& filter);
  // Removes the row; an unknown id is no error.
  void delete_batch(const base::Uuid& id);
  // Appends the ids not yet listed, in the order given.
  core::ProductionBatch add_work_orders(const base::Uuid& id,
                                        const std::vector<base::Uuid>& work_order_ids);
  // Drops every copy of the id.
  core::ProductionBatch remove_work_order(const base::Uuid& id, const base::Uuid& work_order_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::ProductionBatch read_production_batch_row(const Statement& row);

}  // namespace veltrane::db
