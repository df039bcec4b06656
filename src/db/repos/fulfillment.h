// Fulfillment storage: waves, pick tasks, pack tasks with their cartons, and ship tasks, with
// pick generation from the warehouse's stocked locations. Tasks keep quantities and statuses
// only; nothing here moves stock.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/fulfillment.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class FulfillmentRepository {
 public:
  explicit FulfillmentRepository(std::shared_ptr<ConnectionPool> pool,
                                 const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ---- Waves: status setters check no transition, except that only a draft is released.
  // The wave and its orders in one transaction; a repeated order id is a Conflict.
  core::Wave create_wave(const core::CreateWave& input);
  std::optional<core::Wave> get_wave(const base::Uuid& id);
  std::optional<core::Wave> get_wave_by_number(const std::string& number);
  // Highest priority first, newest first within a priority.
  std::vector<core::Wave> list_waves(const core::WaveFilter& filter);
  core::Wave release_wave(const base::Uuid& id);
  core::Wave complete_wave(const base::Uuid& id);
  core::Wave cancel_wave(const base::Uuid& id);
  std::vector<base::Uuid> list_wave_orders(const base::Uuid& wave_id);
  int64_t count_waves(const core::WaveFilter& filter);

  // ---- Pick tasks
  core::PickTask create_pick_task(const core::CreatePickTask& input);
  std::optional<core::PickTask> get_pick_task(const base::Uuid& id);
  // Highest priority first.
  std::vector<core::PickTask> list_picks(const core::PickTaskFilter& filter);
  core::PickTask assign_pick_task(const base::Uuid& id, const std::string& assigned_to);
  core::PickTask start_pick_task(const base::Uuid& id);
  // Records the quantities (completed, or short for a positive short quantity) and counts the
  // task in its wave on its first completion; a completed or short task is returned unchanged.
  core::PickTask complete_pick(const core::CompletePickTask& input);
  core::PickTask report_short_pick(const base::Uuid& id, const base::Decimal& quantity_short,
                                   const std::string& notes);
  core::PickTask cancel_pick_task(const base::Uuid& id);
  std::vector<core::PickTask> list_picks_for_order(const base::Uuid& order_id);
  std::vector<core::PickTask> list_picks_for_wave(const base::Uuid& wave_id);
  int64_t count_pick_tasks(const core::PickTaskFilter& filter);

  // ---- Pack tasks and cartons
  core::PackTask create_pack_task(const core::CreatePackTask& input);
  std::optional<core::PackTask> get_pack_task(const base::Uuid& id);
  // Oldest first.
  std::vector<core::PackTask> list_pack_tasks(const core::PackTaskFilter& filter);
  core::PackTask assign_pack_task(const base::Uuid& id, const std::string& assigned_to);
  core::PackTask start_pack_task(const base::Uuid& id);
  core::PackTask complete_pack_task(const base::Uuid& id);
  // The carton and its pack task's carton_count in one transaction.
  core::Carton create_carton(const core::CreateCarton& input);
  core::CartonItem add_carton_item(const core::CreateCartonItem& input);
  std::vector<core::Carton> list_cartons(const base::Uuid& pack_task_id);
  std::vector<core::CartonItem> list_carton_items(const base::Uuid& carton_id);
  core::Carton mark_carton_label_printed(const base::Uuid& carton_id);
  core::PackTask cancel_pack_task(const base::Uuid& id);
  int64_t count_pack_tasks(const core::PackTaskFilter& filter);

  // ---- Ship tasks
  core::ShipTask create_ship_task(const core::CreateShipTask& input);
  std::optional<core::ShipTask> get_ship_task(const base::Uuid& id);
  // Oldest first.
  std::vector<core::ShipTask> list_ship_tasks(const core::ShipTaskFilter& filter);
  core::ShipTask assign_ship_task(const base::Uuid& id, const std::string& assigned_to);
  core::ShipTask record_ship_label(const base::Uuid& id, const std::string& label_url);
  core::ShipTask complete_ship_task(const core::CompleteShipTask& input);
  core::ShipTask cancel_ship_task(const base::Uuid& id);
  int64_t count_ship_tasks(const core::ShipTaskFilter& filter);

  // ---- Generation and progress
  // One pending task per order item, all in one transaction, each from a pickable location of
  // the warehouse holding the item's SKU (one with on-hand above reserved first, then the
  // lowest code); an item no such location holds fails the call before anything is written.
  std::vector<core::PickTask> generate_pick_tasks(const base::Uuid& order_id,
                                                  std::int32_t warehouse_id);
  // No pick task of the order still pending, assigned or in progress.
  bool is_order_fully_picked(const base::Uuid& order_id);
  // At least one completed pack task.
  bool is_order_packed(const base::Uuid& order_id);
  // Any number of waves, each created on its own.
  BatchResult<core::Wave> create_waves_batch(const std::vector<core::CreateWave>& inputs);
  // Found tasks in the given order; missing ids skipped, repeated ids repeated.
  std::vector<core::PickTask> get_pick_tasks_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Wave read_wave_row(const Statement& row);
core::PickTask read_pick_task_row(const Statement& row);
core::PackTask read_pack_task_row(const Statement& row);
core::Carton read_carton_row(const Statement& row);
core::CartonItem read_carton_item_row(const Statement& row);
core::ShipTask read_ship_task_row(const Statement& row);

}  // namespace veltrane::db
