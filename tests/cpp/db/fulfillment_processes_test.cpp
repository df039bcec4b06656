// Several processes on one store file complete the same pick tasks of one wave, re-open some of
// them, and fill cartons of the same pack task; afterwards every counter agrees with the rows.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "db/repos/fulfillment.h"
#include "db/repos/warehouse.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Four processes each run 150 random rounds over the same 20 pick tasks, so several of them work
// on the same rows at once.
constexpr int kProcesses = 4;
constexpr int kRounds = 150;
constexpr int kTasks = 20;

// Runs one worker's rounds and returns false at the first error other than an over-pick refusal.
// For a given seed it makes the same sequence of random draws. Each round draws a task, then an
// operation, then, for completions, a quantity.
bool work(const std::string& path, const std::vector<base::Uuid>& tasks, const base::Uuid& pack,
          unsigned seed) {
  // Each worker opens its own database on the shared file instead of using one opened elsewhere.
  auto db = SqliteDatabase::open({path, 2});
  FulfillmentRepository repo(db.pool_handle());
  std::mt19937 rng(seed);
  for (int round = 0; round < kRounds; ++round) {
    const auto& task = tasks[rng() % tasks.size()];
    try {
      // Case 0 (a quarter of rounds) adds a carton to the shared pack task. Case 1 (a quarter)
      // assigns the task, which re-opens one that is already completed. Cases 2 and 3 (half)
      // complete it.
      switch (rng() % 4) {
        case 0:
          repo.create_carton({pack, core::PackageType::kBox, {}, {}, {}, {}});
          break;
        case 1:
          repo.assign_pick_task(task, "worker");
          break;
        default: {
          core::CompletePickTask c;
          c.id = task;
          // The draw gives 0 to 6. Since every task requests 5, a draw of 6 is refused with
          // "Cannot pick".
          c.quantity_picked = base::Decimal::from_i64(static_cast<int64_t>(rng() % 7));
          repo.complete_pick(c);
          break;
        }
      }
    } catch (const core::CommerceError& e) {
      // rfind with position 0 is a prefix test. Only the over-pick refusal is expected; conflicts,
      // busy errors or missing rows fail the worker.
      if (e.text().rfind("Validation error: Cannot pick ", 0) != 0) {
        std::fprintf(stderr, "unexpected outcome: %s\n", e.text().c_str());
        return false;
      }
    }
  }
  return true;
}

TEST(FulfillmentProcesses, CountersAgreeWithTheRows) {
  // mkdtemp replaces the XXXXXX in place, so each run gets its own directory and store file.
  char tmpl[] = "/tmp/veltrane_fulfillment_processes_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string path = (dir / "store.db").string();
  std::vector<base::Uuid> tasks;
  base::Uuid wave;
  base::Uuid pack;
  {
    auto db = SqliteDatabase::open({path, 2});
    WarehouseRepository warehouses(db.pool_handle());
    FulfillmentRepository repo(db.pool_handle());
    core::CreateWarehouse w;
    w.code = "W";
    w.name = "W";
    const auto warehouse = warehouses.create_warehouse(w).id;
    core::CreateLocation l;
    l.warehouse_id = warehouse;
    l.code = "A";
    const auto location = warehouses.create_location(l).id;
    wave = repo.create_wave({warehouse, {}, {}, {}, {}}).id;
    for (int i = 0; i < kTasks; ++i) {
      core::CreatePickTask in;
      in.wave_id = wave;
      in.order_id = base::Uuid::new_v4();
      in.order_item_id = base::Uuid::new_v4();
      in.warehouse_id = warehouse;
      in.sku = "SKU";
      in.source_location_id = location;
      in.quantity_requested = dec("5");
      tasks.push_back(repo.create_pick_task(in).id);
    }
    // The pack task belongs to a random order; every carton the workers create goes to it.
    pack = repo.create_pack_task({base::Uuid::new_v4(), std::nullopt}).id;
  }
  // Each worker gets its own index and seed, so the workers interleave different operation
  // sequences on the same rows.
  expect_workers_succeed(kProcesses, [&](int, unsigned seed) {
    return work(path, tasks, pack, seed);
  });

  auto db = SqliteDatabase::open({path, 2});
  FulfillmentRepository repo(db.pool_handle());
  // Tasks the workers left open are completed now; each task counts once in its wave.
  for (const auto& id : tasks) repo.complete_pick({id, dec("5"), {}, {}, {}});
  auto conn = get_pooled_connection(db);
  // Every pick task in this store belongs to the one wave. So a table-wide count of completed and
  // short rows must equal the wave's counter, even after tasks were re-opened and completed again.
  EXPECT_EQ(
      repo.get_wave(wave)->completed_pick_count,
      query_int64(*conn, "SELECT COUNT(*) FROM pick_tasks WHERE status IN ('completed', 'short')",
                  {}));
  for (const auto& t : repo.list_picks_for_wave(wave)) {
    // The refused six-unit completions must leave no task holding more than its requested 5.
    EXPECT_LE(t.quantity_picked, t.quantity_requested) << t.id.to_string();
  }
  const int64_t cartons = query_int64(*conn, "SELECT COUNT(*) FROM cartons", {});
  // Without at least one carton the next comparison would only check zero against zero.
  EXPECT_GT(cartons, 0);
  // Every carton row belongs to the one pack task, so its counter must match the table count.
  EXPECT_EQ(repo.get_pack_task(pack)->carton_count, cartons);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::db
