/*
 * Tests the fulfillment repository against a store. It covers waves, pick tasks, pack tasks with
 * cartons, ship tasks, pick generation from location stock, and the order progress checks.
 * FulfillmentTest builds one warehouse with two pickable locations, A and B, plus helpers that
 * create waves and pick tasks and overwrite stored status text directly. PickGenerationTest adds a
 * customer, an order, order items and location stock through raw SQL. Timestamps are checked
 * against the controllable clock_, and failures are compared by their exact error text.
 */
#include "db/repos/fulfillment.h"

#include <functional>
#include <map>

#include "db/repos/warehouse.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::PackStatus;
using core::PickStatus;
using core::ShipStatus;
using core::WaveStatus;

// The form the updated_at trigger writes: milliseconds and a trailing Z. The repository itself
// writes created_at with a +00:00 offset, as the wave test shows.
constexpr char kTriggerTime[] = R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$)";

class FulfillmentTest : public StoreTest {
 protected:
  // Members are initialized in declaration order, so warehouses_ must stay above warehouse_, a_
  // and b_, whose initializers call it.
  FulfillmentRepository repo_{db_.pool_handle(), clock_};
  WarehouseRepository warehouses_{db_.pool_handle()};
  std::int32_t warehouse_ = make_warehouse("W");
  std::int32_t a_ = make_location(warehouse_, "A", true);
  std::int32_t b_ = make_location(warehouse_, "B", true);

  // Uses the code as both the warehouse code and its name.
  std::int32_t make_warehouse(const char* code) {
    core::CreateWarehouse w;
    w.code = code;
    w.name = code;
    return warehouses_.create_warehouse(w).id;
  }
  std::int32_t make_location(std::int32_t warehouse, const char* code, bool pickable) {
    core::CreateLocation l;
    l.warehouse_id = warehouse;
    l.code = code;
    l.is_pickable = pickable;
    return warehouses_.create_location(l).id;
  }
  // With no arguments it makes an empty draft wave of priority 0 in the fixture warehouse.
  core::Wave wave(std::vector<base::Uuid> orders = {}, std::int32_t priority = 0) {
    core::CreateWave in;
    in.warehouse_id = warehouse_;
    in.order_ids = std::move(orders);
    in.priority = priority;
    return repo_.create_wave(in);
  }
  // Each call gets fresh order and item ids, SKU "SKU" and source location A, so tasks never share
  // an order by accident.
  core::PickTask pick(std::optional<base::Uuid> wave_id, const char* requested,
                      std::int32_t priority = 0) {
    core::CreatePickTask in;
    in.wave_id = wave_id;
    in.order_id = base::Uuid::new_v4();
    in.order_item_id = base::Uuid::new_v4();
    in.warehouse_id = warehouse_;
    in.sku = "SKU";
    in.source_location_id = a_;
    in.quantity_requested = dec(requested);
    in.priority = priority;
    return repo_.create_pick_task(in);
  }
  // Leaves the lot, the shortfall and the notes unset, so the repository's defaults for them
  // apply.
  core::CompletePickTask completion(const core::PickTask& t, const char* picked) {
    core::CompletePickTask c;
    c.id = t.id;
    c.quantity_picked = dec(picked);
    return c;
  }
  // Dereferences the lookup result, so the wave must exist.
  int32_t completed_picks(const base::Uuid& wave_id) {
    return repo_.get_wave(wave_id)->completed_pick_count;
  }
  // Writes any status text straight into the row, bypassing the repository, to test how readers
  // parse stored values.
  void set_status(const char* table, const base::Uuid& id, const std::string& status) {
    exec(std::string("UPDATE ") + table + " SET status = '" + status + "' WHERE id = '" +
         id.to_string() + "'");
  }
};

TEST_F(FulfillmentTest, WavesAreNumberedAndMoveThroughTheirStatuses) {
  const base::Uuid o1 = base::Uuid::new_v4();
  const auto w = wave({o1, base::Uuid::new_v4()});
  // "WV-", 14 digits, a dash and 8 uppercase hex digits.
  EXPECT_TRUE(matches_form(w.wave_number, R"(^WV-\d{14}-[0-9A-F]{8}$)"))
      << w.wave_number;
  // The 14 digits are the clock's creation time without separators, the same instant as the
  // created_at checked below.
  EXPECT_EQ(w.wave_number.substr(3, 14), "20250301100000");
  EXPECT_EQ(w.status, WaveStatus::kDraft);
  // order_count is the number of order ids given, here 2.
  EXPECT_EQ(w.order_count, 2);
  EXPECT_EQ(w.completed_pick_count, 0);
  EXPECT_FALSE(w.started_at);
  EXPECT_EQ(repo_.list_wave_orders(w.id).size(), 2u);
  EXPECT_EQ(repo_.get_wave_by_number(w.wave_number)->id, w.id);

  // The clock moves before each transition, so started_at and completed_at are clearly different
  // from the creation time.
  clock_.advance_seconds(10);
  const auto released = repo_.release_wave(w.id);
  EXPECT_EQ(released.status, WaveStatus::kReleased);
  EXPECT_EQ(released.started_at, clock_.now());
  // The repository's update leaves updated_at to the trigger's form, while created_at keeps the
  // repository's offset form.
  const std::string stored_update =
      text("SELECT updated_at FROM waves WHERE id = '" + w.id.to_string() + "'");
  EXPECT_TRUE(matches_form(stored_update, kTriggerTime)) << stored_update;
  EXPECT_EQ(text("SELECT created_at FROM waves WHERE id = '" + w.id.to_string() + "'"),
            "2025-03-01T10:00:00+00:00");
  clock_.advance_seconds(10);
  const auto completed = repo_.complete_wave(w.id);
  EXPECT_EQ(completed.completed_at, clock_.now());
  // Only a draft is released; any other wave comes back unchanged.
  EXPECT_EQ(repo_.release_wave(w.id).status, WaveStatus::kCompleted);
  // Cancelling a completed wave is allowed and keeps both earlier timestamps.
  const auto cancelled = repo_.cancel_wave(w.id);
  EXPECT_EQ(cancelled.status, WaveStatus::kCancelled);
  EXPECT_EQ(cancelled.completed_at, completed.completed_at);
  EXPECT_EQ(cancelled.started_at, released.started_at);

  const base::Uuid missing = base::Uuid::new_v4();
  // A missing wave reads as empty, but each transition on it fails with a database error rather
  // than "not found".
  EXPECT_FALSE(repo_.get_wave(missing));
  EXPECT_EQ(error_text([&] { repo_.release_wave(missing); }),
            "Database error: Failed to release wave");
  EXPECT_EQ(error_text([&] { repo_.complete_wave(missing); }),
            "Database error: Failed to complete wave");
  EXPECT_EQ(error_text([&] { repo_.cancel_wave(missing); }),
            "Database error: Failed to cancel wave");
}

TEST_F(FulfillmentTest, AFailedWaveLeavesNothing) {
  const base::Uuid o = base::Uuid::new_v4();
  // The order o appears twice, so the second wave_orders row breaks the unique key. The counts
  // below show the wave row was not kept either.
  EXPECT_EQ(error_text([&] {
              wave({base::Uuid::new_v4(), o, o});
            }),
            "Conflict: UNIQUE constraint failed: wave_orders.wave_id, wave_orders.order_id");
  core::CreateWave unknown;
  // Warehouse 999 does not exist, so the wave insert breaks its foreign key.
  unknown.warehouse_id = 999;
  unknown.order_ids = {o};
  EXPECT_EQ(error_text([&] { repo_.create_wave(unknown); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM waves"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM wave_orders"), 0);

  // Each batch item succeeds or fails on its own. The middle item fails, the other two are stored,
  // and succeeded holds only those two in input order, so succeeded[1] is the third input.
  const auto batch = repo_.create_waves_batch(
      {{warehouse_, {o}, {}, {}, {}}, unknown, {warehouse_, {}, {}, "n", "me"}});
  EXPECT_EQ(batch.total, 3u);
  EXPECT_EQ(batch.success_count, 2u);
  ASSERT_EQ(batch.failed.size(), 1u);
  EXPECT_EQ(batch.failed[0].index, 1u);
  EXPECT_FALSE(batch.failed[0].id);
  EXPECT_EQ(batch.succeeded[1].created_by, "me");
}

// The list puts higher priority first, then later creation: urgent (priority 5) leads and newer,
// created after the clock moved, comes next.
TEST_F(FulfillmentTest, WaveListsAndCountsAgree) {
  const std::int32_t other = make_warehouse("W2");
  wave({}, 0);
  clock_.advance_seconds(1);
  const auto newer = wave({}, 0);
  const auto urgent = wave({}, 5);
  core::CreateWave elsewhere;
  elsewhere.warehouse_id = other;
  repo_.create_wave(elsewhere);
  const auto all = repo_.list_waves({});
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, urgent.id);
  EXPECT_EQ(all[1].id, newer.id);
  core::WaveFilter here;
  here.warehouse_id = warehouse_;
  EXPECT_EQ(repo_.list_waves(here).size(), 3u);
  EXPECT_EQ(repo_.count_waves(here), 3);
  here.status = WaveStatus::kDraft;
  // A limit of 0 empties the list, but the count ignores the limit and still reports the 3 draft
  // waves.
  here.limit = 0;
  EXPECT_TRUE(repo_.list_waves(here).empty());
  EXPECT_EQ(repo_.count_waves(here), 3);
}

TEST_F(FulfillmentTest, CompletingPicks) {
  const auto w = wave();
  const auto t = pick(w.id, "5");
  EXPECT_EQ(t.status, PickStatus::kPending);
  EXPECT_EQ(t.quantity_picked.to_string(), "0");
  EXPECT_FALSE(t.source_location_code);

  // 6 exceeds the 5 requested, so the completion is refused and the task keeps its pending status.
  EXPECT_EQ(error_text([&] { repo_.complete_pick(completion(t, "6")); }),
            "Validation error: Cannot pick 6 of pick task " + t.id.to_string() +
                ": only 5 were requested");
  EXPECT_EQ(repo_.get_pick_task(t.id)->status, PickStatus::kPending);

  auto c = completion(t, "5");
  const base::Uuid lot = base::Uuid::new_v4();
  c.lot_id = lot;
  auto done = repo_.complete_pick(c);
  EXPECT_EQ(done.status, PickStatus::kCompleted);
  EXPECT_EQ(done.quantity_short.to_string(), "0");
  EXPECT_EQ(done.completed_at, clock_.now());
  EXPECT_EQ(completed_picks(w.id), 1);
  // A completed task comes back unchanged and is counted once.
  EXPECT_EQ(repo_.complete_pick(completion(t, "1")).quantity_picked.to_string(), "5");
  EXPECT_EQ(completed_picks(w.id), 1);
  // Re-opened and completed again, without a lot: the lot stays and the wave counts it once.
  EXPECT_EQ(repo_.assign_pick_task(t.id, "sam").status, PickStatus::kAssigned);
  // The new quantity 4 replaces 5, and the lot from the first completion stays because none is
  // given now.
  done = repo_.complete_pick(completion(t, "4"));
  EXPECT_EQ(done.lot_id, lot);
  EXPECT_EQ(done.quantity_picked.to_string(), "4");
  EXPECT_EQ(completed_picks(w.id), 1);

  // Picking 1 of 3 with a stated shortfall of 2 ends as short, and a short task also counts toward
  // the wave's completed picks.
  auto short_pick = completion(pick(w.id, "3"), "1");
  short_pick.quantity_short = dec("2");
  EXPECT_EQ(repo_.complete_pick(short_pick).status, PickStatus::kShort);
  // With the shortfall given as 0, the task ends completed even though the picked quantity is -1.
  // The wave now counts t, the short task and this one: 3.
  auto zero_short = completion(pick(w.id, "3"), "-1");
  zero_short.quantity_short = dec("0");
  EXPECT_EQ(repo_.complete_pick(zero_short).status, PickStatus::kCompleted);
  EXPECT_EQ(completed_picks(w.id), 3);

  const auto cancelled = repo_.cancel_pick_task(pick(w.id, "1").id);
  EXPECT_EQ(error_text([&] { repo_.complete_pick(completion(cancelled, "1")); }),
            "Validation error: Cannot complete a cancelled pick task");
  // Reporting a shortfall marks the task short and stores the note, but does not add to the wave's
  // completed count.
  const auto reported = repo_.report_short_pick(pick(w.id, "1").id, dec("1"), "gone");
  EXPECT_EQ(reported.status, PickStatus::kShort);
  EXPECT_EQ(reported.notes, "gone");
  EXPECT_EQ(completed_picks(w.id), 3);

  // A task without a wave touches no wave.
  repo_.complete_pick(completion(pick(std::nullopt, "1"), "1"));
  EXPECT_EQ(completed_picks(w.id), 3);

  const base::Uuid missing = base::Uuid::new_v4();
  // complete_pick reports a missing task as "Record not found", while assign and start report a
  // database error.
  EXPECT_EQ(error_text([&] {
              repo_.complete_pick({missing, dec("1"), {}, {}, {}});
            }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.assign_pick_task(missing, "x"); }),
            "Database error: Failed to assign pick");
  EXPECT_EQ(error_text([&] { repo_.start_pick_task(missing); }),
            "Database error: Failed to start pick");
  // Location 999 does not exist, so the insert breaks its foreign key.
  core::CreatePickTask nowhere;
  nowhere.warehouse_id = warehouse_;
  nowhere.source_location_id = 999;
  nowhere.quantity_requested = dec("1");
  EXPECT_EQ(error_text([&] { repo_.create_pick_task(nowhere); }),
            "Validation error: FOREIGN KEY constraint failed");
}

// Lists order higher priority first. The task started outside the wave is excluded by the pending
// filter.
TEST_F(FulfillmentTest, PickListsAndCountsAgree) {
  const auto w = wave();
  const auto low = pick(w.id, "1", 1);
  const auto high = pick(w.id, "1", 10);
  repo_.start_pick_task(pick(std::nullopt, "1").id);
  core::PickTaskFilter pending;
  pending.status = PickStatus::kPending;
  pending.warehouse_id = warehouse_;
  const auto listed = repo_.list_picks(pending);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, high.id);
  EXPECT_EQ(listed[1].id, low.id);
  EXPECT_EQ(repo_.count_pick_tasks(pending), 2);
  // The filter now names a warehouse with no tasks, so the count drops to 0.
  pending.warehouse_id = make_warehouse("W2");
  EXPECT_EQ(repo_.count_pick_tasks(pending), 0);
  EXPECT_EQ(repo_.list_picks_for_wave(w.id).size(), 2u);
  EXPECT_TRUE(repo_.list_picks_for_wave(wave().id).empty());
  EXPECT_EQ(repo_.list_picks_for_order(low.order_id).at(0).id, low.id);
  // A missing id is skipped, but a repeated id is returned again: {low, missing, low} gives two
  // rows, both low.
  const auto batch = repo_.get_pick_tasks_batch({low.id, base::Uuid::new_v4(), low.id});
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1].id, low.id);
}

TEST_F(FulfillmentTest, PackTasksAndCartons) {
  const base::Uuid order = base::Uuid::new_v4();
  const auto task = repo_.create_pack_task({order, "care"});
  EXPECT_EQ(task.status, PackStatus::kPending);
  EXPECT_EQ(task.carton_count, 0);
  // A new pack task has equal created and updated times.
  EXPECT_EQ(task.created_at, task.updated_at);
  const auto assigned = repo_.assign_pack_task(task.id, "pat");
  // Assigning records the worker but leaves the status pending.
  EXPECT_EQ(assigned.status, PackStatus::kPending);
  EXPECT_EQ(assigned.assigned_to, "pat");

  core::CreateCarton in;
  in.pack_task_id = task.id;
  in.weight_kg = dec("2.50");
  const auto first = repo_.create_carton(in);
  in.package_type = core::PackageType::kEnvelope;
  in.weight_kg.reset();
  const auto second = repo_.create_carton(in);
  EXPECT_TRUE(matches_form(first.carton_number, R"(^CTN-\d{6}-[0-9A-F]{8}$)"))
      << first.carton_number;
  // The six digits after "CTN-" come from the clock and read 100000 at the fixture's start time.
  EXPECT_EQ(first.carton_number.substr(4, 6), "100000");
  EXPECT_EQ(first.weight_kg->to_string(), "2.50");
  EXPECT_FALSE(second.weight_kg);
  EXPECT_FALSE(second.label_printed);
  EXPECT_EQ(repo_.get_pack_task(task.id)->carton_count, 2);
  // Carton weights are not summed into the task's total weight.
  EXPECT_FALSE(repo_.get_pack_task(task.id)->total_weight_kg);
  EXPECT_EQ(repo_.list_cartons(task.id).size(), 2u);

  const base::Uuid missing = base::Uuid::new_v4();
  in.pack_task_id = missing;
  EXPECT_EQ(error_text([&] { repo_.create_carton(in); }),
            "Validation error: FOREIGN KEY constraint failed");
  // The refused carton left no row; only the two earlier cartons exist.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cartons"), 2);
  EXPECT_EQ(error_text([&] {
              repo_.add_carton_item({missing, "S", dec("1"), {}, {}});
            }),
            "Validation error: FOREIGN KEY constraint failed");
  // A zero quantity is accepted for a carton item.
  const auto item = repo_.add_carton_item({first.id, "S", dec("0"), {}, "SN1"});
  EXPECT_EQ(repo_.list_carton_items(first.id).at(0).serial_number, "SN1");
  EXPECT_EQ(item.quantity.to_string(), "0");
  EXPECT_TRUE(repo_.mark_carton_label_printed(first.id).label_printed);
  // Marking a label printed a second time succeeds and keeps it printed.
  EXPECT_TRUE(repo_.mark_carton_label_printed(first.id).label_printed);
  EXPECT_EQ(error_text([&] { repo_.mark_carton_label_printed(missing); }), "Record not found");

  clock_.advance_seconds(5);
  EXPECT_EQ(repo_.start_pack_task(task.id).started_at, clock_.now());
  // Cancel and then complete both succeed; the transitions shown here do not refuse a cancelled
  // task.
  EXPECT_EQ(repo_.cancel_pack_task(task.id).status, PackStatus::kCancelled);
  EXPECT_EQ(repo_.complete_pack_task(task.id).status, PackStatus::kCompleted);
  // Each transition on a missing pack task fails with its own database error text.
  for (const auto& [call, text] : std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { repo_.assign_pack_task(missing, "x"); }, "Failed to assign pack"},
           {[&] { repo_.start_pack_task(missing); }, "Failed to start pack"},
           {[&] { repo_.complete_pack_task(missing); }, "Failed to complete pack"},
           {[&] { repo_.cancel_pack_task(missing); }, "Failed to cancel pack"}}) {
    EXPECT_EQ(error_text(call), "Database error: " + text);
  }
  // The failed calls wrote no rows; only the first pack task exists.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pack_tasks"), 1);

  // Stored statuses and package types are read leniently where the readers allow it.
  set_status("pack_tasks", task.id, " In_Progress ");
  EXPECT_EQ(repo_.get_pack_task(task.id)->status, PackStatus::kInProgress);
  set_status("pack_tasks", task.id, "Canceled");
  EXPECT_EQ(repo_.get_pack_task(task.id)->status, PackStatus::kCancelled);
  // Upper-case package type text is accepted, but trailing space is not, unlike the padded status
  // above. The failure surfaces as a conversion error for the whole list.
  exec("UPDATE cartons SET package_type = 'PALLET' WHERE id = '" + first.id.to_string() + "'");
  EXPECT_EQ(repo_.list_cartons(task.id).at(0).package_type, core::PackageType::kPallet);
  exec("UPDATE cartons SET package_type = 'pallet ' WHERE id = '" + first.id.to_string() + "'");
  EXPECT_EQ(error_text([&] { repo_.list_cartons(task.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::fulfillment::PackageType for carton.package_type: 'pallet ' "
            "- Matching variant not found");

  // The order now has two pack tasks. Only the new one is pending, because the first was completed
  // above.
  repo_.create_pack_task({order, std::nullopt});
  repo_.create_pack_task({base::Uuid::new_v4(), std::nullopt});
  core::PackTaskFilter of_order;
  of_order.order_id = order;
  EXPECT_EQ(repo_.list_pack_tasks(of_order).size(), 2u);
  EXPECT_EQ(repo_.count_pack_tasks(of_order), 2);
  of_order.status = PackStatus::kPending;
  EXPECT_EQ(repo_.count_pack_tasks(of_order), 1);
  EXPECT_EQ(repo_.list_pack_tasks({}).at(0).id, task.id);
}

TEST_F(FulfillmentTest, ShipTasks) {
  const base::Uuid order = base::Uuid::new_v4();
  const auto pack = repo_.create_pack_task({order, std::nullopt});
  const auto task =
      repo_.create_ship_task({order, base::Uuid::new_v4(), pack.id, "ups", "ground", {}});
  EXPECT_EQ(task.status, ShipStatus::kPending);
  EXPECT_EQ(task.carrier, "ups");
  // A pack task id that does not exist breaks the ship task's foreign key.
  EXPECT_EQ(
      error_text([&] {
        repo_.create_ship_task({order, base::Uuid::new_v4(), base::Uuid::new_v4(), {}, {}, {}});
      }),
      "Validation error: FOREIGN KEY constraint failed");

  // Recording a label moves the task to label printed.
  EXPECT_EQ(repo_.record_ship_label(task.id, "https://labels/1").status, ShipStatus::kLabelPrinted);
  auto shipped = repo_.complete_ship_task({task.id, "1Z", dec("7.50")});
  EXPECT_EQ(shipped.status, ShipStatus::kShipped);
  EXPECT_EQ(shipped.shipping_cost->to_string(), "7.50");
  EXPECT_EQ(shipped.shipped_at, clock_.now());
  EXPECT_TRUE(matches_form(
      text("SELECT updated_at FROM ship_tasks WHERE id = '" + task.id.to_string() + "'"),
      kTriggerTime));
  // Completing an already shipped task again is allowed, and a missing cost clears the stored cost
  // to NULL, which the text helper shows as "<null>".
  shipped = repo_.complete_ship_task({task.id, "1Z", std::nullopt});
  EXPECT_FALSE(shipped.shipping_cost);
  EXPECT_EQ(text("SELECT shipping_cost FROM ship_tasks"), "<null>");
  // Assigning and cancelling still work after the task has shipped.
  EXPECT_EQ(repo_.assign_ship_task(task.id, "lee").assigned_to, "lee");
  EXPECT_EQ(repo_.cancel_ship_task(task.id).status, ShipStatus::kCancelled);

  const base::Uuid missing = base::Uuid::new_v4();
  for (const auto& [call, text] : std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { repo_.assign_ship_task(missing, "x"); }, "Failed to assign ship"},
           {[&] { repo_.record_ship_label(missing, "u"); }, "Failed to update ship"},
           {[&] {
              repo_.complete_ship_task({missing, "1Z", {}});
            },
            "Failed to complete ship"},
           {[&] { repo_.cancel_ship_task(missing); }, "Failed to cancel ship"}}) {
    EXPECT_EQ(error_text(call), "Database error: " + text);
  }

  // The ship status reader accepts the "Canceled" spelling and surrounding spaces.
  for (const auto& [stored, status] : std::vector<std::pair<std::string, ShipStatus>>{
           {"Canceled", ShipStatus::kCancelled}, {" shipped ", ShipStatus::kShipped}}) {
    set_status("ship_tasks", task.id, stored);
    EXPECT_EQ(repo_.get_ship_task(task.id)->status, status);
  }
  // An unknown stored status makes the whole list fail. The status is reset afterwards, so the
  // filtered listing below can read the row.
  set_status("ship_tasks", task.id, "in_transit");
  EXPECT_EQ(error_text([&] { repo_.list_ship_tasks({}); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::fulfillment::ShipStatus for ship_task.status: 'in_transit' - "
            "Unknown ship status: in_transit");
  set_status("ship_tasks", task.id, "pending");

  // A second ship task on another order, so the order filter has something to exclude.
  repo_.create_ship_task({base::Uuid::new_v4(), base::Uuid::new_v4(), pack.id, {}, {}, {}});
  core::ShipTaskFilter f;
  f.order_id = order;
  f.status = ShipStatus::kPending;
  EXPECT_EQ(repo_.list_ship_tasks(f).size(), 1u);
  EXPECT_EQ(repo_.count_ship_tasks(f), 1);
  f.limit = 0;
  EXPECT_TRUE(repo_.list_ship_tasks(f).empty());
}

// Adds one customer and one order, order_, in SetUp. Tests add items and location stock with the
// helpers.
class PickGenerationTest : public FulfillmentTest {
 protected:
  base::Uuid order_ = base::Uuid::new_v4();
  base::Uuid customer_ = base::Uuid::new_v4();

  void SetUp() override {
    exec("INSERT INTO customers (id, email, first_name, last_name) VALUES ('" +
         customer_.to_string() + "', 'a@b.c', 'A', 'B');" +
         "INSERT INTO orders (id, order_number, customer_id) VALUES ('" + order_.to_string() +
         "', 'ORD-1', '" + customer_.to_string() + "')");
  }
  // Adds a line of `quantity` units to order_ with a random product id and the name "Name <sku>",
  // and returns its id.
  base::Uuid item(const std::string& sku, int quantity) {
    const base::Uuid id = base::Uuid::new_v4();
    exec(
        "INSERT INTO order_items (id, order_id, product_id, sku, name, quantity, unit_price, "
        "total) VALUES ('" +
        id.to_string() + "', '" + order_.to_string() + "', '" + base::Uuid::new_v4().to_string() +
        "', '" + sku + "', 'Name " + sku + "', " + std::to_string(quantity) + ", '1', '1')");
    return id;
  }
  // Reserved stock defaults to 0, so the free amount equals on-hand unless given.
  void stock(std::int32_t location, const std::string& sku, const char* on_hand,
             const char* reserved = "0") {
    exec(
        "INSERT INTO location_inventory (location_id, sku, quantity_on_hand, "
        "quantity_reserved) VALUES (" +
        std::to_string(location) + ", '" + sku + "', '" + on_hand + "', '" + reserved + "')");
  }
};

// FREE-IN-B has all 3 units at A reserved, so B, with 5 free, is chosen. For BOTH, A is chosen
// with 1 unit free although 3 are requested. EMPTY is taken from B with zero stock, because the
// unpickable location with 4 units is never used.
TEST_F(PickGenerationTest, TasksComeFromStockedLocations) {
  item("FREE-IN-B", 2);
  item("BOTH", 3);
  item("EMPTY", 1);
  stock(a_, "FREE-IN-B", "3", "3");
  stock(b_, "FREE-IN-B", "5");
  stock(a_, "BOTH", "1");
  stock(b_, "BOTH", "9");
  stock(b_, "EMPTY", "0");
  stock(make_location(warehouse_, "0-unpickable", false), "EMPTY", "4");

  // An order with no pick tasks counts as fully picked.
  EXPECT_TRUE(repo_.is_order_fully_picked(order_));
  const auto tasks = repo_.generate_pick_tasks(order_, warehouse_);
  ASSERT_EQ(tasks.size(), 3u);
  std::map<std::string, core::PickTask> by_sku;
  for (const auto& t : tasks) by_sku[t.sku] = t;
  EXPECT_EQ(by_sku.at("FREE-IN-B").source_location_id, b_);
  EXPECT_EQ(by_sku.at("BOTH").source_location_id, a_);
  EXPECT_EQ(by_sku.at("EMPTY").source_location_id, b_);
  EXPECT_EQ(by_sku.at("BOTH").quantity_requested.to_string(), "3");
  EXPECT_EQ(by_sku.at("BOTH").product_name, "Name BOTH");
  EXPECT_EQ(by_sku.at("BOTH").status, PickStatus::kPending);
  EXPECT_FALSE(by_sku.at("BOTH").wave_id);

  // The three new tasks are pending, so the order is no longer fully picked.
  EXPECT_FALSE(repo_.is_order_fully_picked(order_));
  // Cancelled tasks do not hold the order back.
  for (const auto& t : tasks) repo_.cancel_pick_task(t.id);
  EXPECT_TRUE(repo_.is_order_fully_picked(order_));
  // Assigning re-opens a cancelled task, which makes the order incomplete again until it is
  // completed.
  repo_.assign_pick_task(tasks[0].id, "sam");
  EXPECT_FALSE(repo_.is_order_fully_picked(order_));
  repo_.complete_pick(completion(tasks[0], "1"));
  EXPECT_TRUE(repo_.is_order_fully_picked(order_));
  // Generating again makes a second full set.
  EXPECT_EQ(repo_.generate_pick_tasks(order_, warehouse_).size(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pick_tasks"), 6);
}

TEST_F(PickGenerationTest, AnItemNoLocationHoldsWritesNothing) {
  item("HELD", 1);
  item("ELSEWHERE", 1);
  stock(a_, "HELD", "1");
  const std::int32_t other = make_warehouse("W2");
  stock(make_location(other, "X", true), "ELSEWHERE", "5");
  stock(make_location(warehouse_, "N", false), "ELSEWHERE", "5");
  // ELSEWHERE is held only in another warehouse and at an unpickable location, so generation
  // fails. The count shows HELD's task was not written either.
  EXPECT_EQ(error_text([&] { repo_.generate_pick_tasks(order_, warehouse_); }),
            "Validation error: No pickable location in warehouse " + std::to_string(warehouse_) +
                " holds SKU ELSEWHERE");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pick_tasks"), 0);
  // An order with no items generates nothing and raises no error.
  EXPECT_TRUE(repo_.generate_pick_tasks(base::Uuid::new_v4(), warehouse_).empty());
}

TEST_F(FulfillmentTest, OrderProgress) {
  const base::Uuid order = base::Uuid::new_v4();
  // With no pack tasks, the order is not packed.
  EXPECT_FALSE(repo_.is_order_packed(order));
  const auto first = repo_.create_pack_task({order, std::nullopt});
  repo_.create_pack_task({order, std::nullopt});
  repo_.start_pack_task(first.id);
  EXPECT_FALSE(repo_.is_order_packed(order));
  repo_.complete_pack_task(first.id);
  // One completed pack task is enough, even while the second one is still pending.
  EXPECT_TRUE(repo_.is_order_packed(order));
}

}  // namespace
}  // namespace veltrane::db
