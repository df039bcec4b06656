// Customer return storage: returns against one order's lines, with an idempotency key, the
// returnable-quantity rule (a line never takes back more than was ordered, counting every
// return that is not rejected or cancelled), refund figures, status changes and batches.
// No stock or money moves here; events are the callers'.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/returns.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ReturnRepository {
 public:
  explicit ReturnRepository(std::shared_ptr<ConnectionPool> pool,
                            const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A key already stored replays that return when the request is the same one, and is a
  // Conflict otherwise.
  core::Return create(const core::CreateReturn& input);
  std::optional<core::Return> get(const base::Uuid& id);
  // Raises `version` by one; any status may be written.
  core::Return update(const base::Uuid& id, const core::UpdateReturn& changes);
  // Newest first (created_at, then id); keyset paging by `cursor`, which drops the offset.
  std::vector<core::Return> list(const core::ReturnFilter& filter);
  core::Return approve(const base::Uuid& id);
  core::Return reject(const base::Uuid& id, const std::string& reason);
  core::Return complete(const base::Uuid& id);
  core::Return cancel(const base::Uuid& id);
  // The list's conditions without its paging.
  int64_t count(const core::ReturnFilter& filter);
  BatchResult<core::Return> create_batch(const std::vector<core::CreateReturn>& inputs);
  std::vector<core::Return> create_batch_atomic(const std::vector<core::CreateReturn>& inputs);
  BatchResult<core::Return> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdateReturn>>& updates);
  // Leaves `version` as it is.
  std::vector<core::Return> update_batch_atomic(
      const std::vector<std::pair<base::Uuid, core::UpdateReturn>>& updates);
  BatchResult<base::Uuid> delete_batch(const std::vector<base::Uuid>& ids);
  void delete_batch_atomic(const std::vector<base::Uuid>& ids);
  std::vector<core::Return> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::Return guarded_status_change(const base::Uuid& id,
                                     std::initializer_list<core::ReturnStatus> allowed,
                                     const core::UpdateReturn& changes, bool approval_error);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Return read_return_row(const Statement& row);
core::ReturnItem read_return_item_row(const Statement& row);

}  // namespace veltrane::db
