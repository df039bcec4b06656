// Several processes on one store file move, remove, consume, reserve and transfer the same stock
// at once; afterwards no quantity is negative and every quantity equals its journal.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "db/repos/lots.h"
#include "db/repos/warehouse.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Four workers of `kRounds` rounds each; the checks at the end also use `kRounds` to require that
// more than half as many journal rows were written.
constexpr int kProcesses = 4;
constexpr int kRounds = 300;

// `rfind` from position 0 can only match at the start, so this is a prefix test; an empty prefix
// always matches.
bool starts_with(const std::string& s, std::string_view prefix) {
  return s.rfind(prefix, 0) == 0;
}

// One worker: random writes against the shared stock; returns false at the first outcome that
// is neither a success nor a refusal with its stock text.
bool work(const std::string& path, std::int32_t a, std::int32_t b,
          const std::vector<base::Uuid>& lots, unsigned seed) {
  // Each worker opens its own handle on the shared file rather than using the parent's.
  auto db = SqliteDatabase::open({path, 2});
  WarehouseRepository stock(db.pool_handle());
  LotRepository lot_repo(db.pool_handle());
  // Seeded, so a worker's sequence of operations repeats for the same seed.
  std::mt19937 rng(seed);
  // `pick(n)` gives 0..n-1 and needs n > 0; `qty(max)` gives whole units 1..max, never zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto qty = [&](int max) { return base::Decimal::from_i64(1 + pick(max)); };
  // Ids of reservations this worker made and has not yet confirmed or released; case 5 takes the
  // newest.
  std::vector<base::Uuid> held;
  for (int round = 0; round < kRounds; ++round) {
    // Eight outcomes: 1 and 2 share the adjust branch, and 7 falls to `default`.
    const int op = pick(8);
    const auto lot = lots[static_cast<std::size_t>(pick(static_cast<int>(lots.size())))];
    const bool forward = pick(2) == 0;
    // Prefixes of error text that count as a proper refusal for this round; it stays empty for the
    // top-up, so any error there fails the worker.
    std::vector<std::string_view> refusals;
    // Only lot operations may also end in "database is locked"; a warehouse operation that does
    // fails the worker.
    bool lot_writer = false;
    try {
      switch (op) {
        case 0: {
          refusals = {"Validation error: Insufficient available quantity. Requested: "};
          core::MoveInventory m;
          m.from_location_id = forward ? a : b;
          m.to_location_id = forward ? b : a;
          m.sku = "SKU";
          m.quantity = qty(40);
          stock.move_inventory(m);
          break;
        }
        case 1:
        case 2: {
          refusals = {"Validation error: Adjustment would result in negative inventory"};
          core::AdjustLocationInventory in;
          in.location_id = forward ? a : b;
          in.sku = "SKU";
          // Op 1 removes 1..30 units and may be refused; op 2 adds 1..10.
          in.quantity = op == 1 ? -qty(30) : qty(10);
          in.reason = "worker";
          stock.adjust_inventory(in);
          break;
        }
        case 3:
          lot_writer = true;
          refusals = {"Insufficient stock for SKU L: "};
          lot_repo.consume_quantity({lot, qty(8), "order", base::Uuid::new_v4(), std::nullopt,
                                     std::nullopt});
          break;
        case 4:
          lot_writer = true;
          refusals = {"Insufficient stock for SKU L: "};
          held.push_back(lot_repo.reserve_quantity(
              {lot, qty(8), "order", base::Uuid::new_v4(), std::nullopt}));
          break;
        case 5:
          // With nothing held, the round does nothing.
          if (held.empty()) break;
          lot_writer = true;
          refusals = {"Insufficient stock for SKU L: "};
          if (forward) {
            lot_repo.confirm_reservation(held.back());
          } else {
            lot_repo.release_reservation(held.back());
          }
          // The id is dropped after success, and the catch drops it after a refusal, so a failed
          // id is never tried again.
          held.pop_back();
          break;
        case 6:
          lot_writer = true;
          refusals = {"Validation error: Insufficient quantity at source location ",
                      "Validation error: Lot "};
          lot_repo.transfer_quantity({lot, qty(20), forward ? a : b, forward ? b : a,
                                      std::nullopt, std::nullopt});
          break;
        // The top-up has no refusal text, so only a lock error is tolerated.
        default:
          lot_writer = true;
          lot_repo.adjust_quantity({lot, qty(5), "top up", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt});
          break;
      }
    } catch (const core::CommerceError& e) {
      const std::string text = e.text();
      bool known = false;
      for (auto r : refusals) known = known || starts_with(text, r);
      if (lot_writer && text.find("database is locked") != std::string::npos) known = true;
      if (!known) {
        std::fprintf(stderr, "unexpected outcome of operation %d: %s\n", op, text.c_str());
        return false;
      }
      // A refused confirm or release also drops its reservation, keeping `held` in step with the
      // ids still open.
      if (op == 5) held.pop_back();
    }
  }
  return true;
}

TEST(StockProcesses, JournalsMatchStockUnderConcurrentWriters) {
  // `mkdtemp` rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/veltrane_stock_processes_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string path = (dir / "store.db").string();
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::vector<base::Uuid> lots;
  {
    // Set-up runs in its own scope, so this handle is closed before the workers start.
    auto db = SqliteDatabase::open({path, 2});
    WarehouseRepository stock(db.pool_handle());
    LotRepository lot_repo(db.pool_handle());
    core::CreateWarehouse w;
    w.code = "W";
    w.name = "W";
    const auto warehouse = stock.create_warehouse(w);
    core::CreateLocation l;
    l.warehouse_id = warehouse.id;
    l.code = "A";
    a = stock.create_location(l).id;
    l.code = "B";
    b = stock.create_location(l).id;
    // Opening stock of 100 at A and at B: the two opening movements the later count must exceed.
    for (auto loc : {a, b}) {
      core::AdjustLocationInventory in;
      in.location_id = loc;
      in.sku = "SKU";
      in.quantity = dec("100");
      in.reason = "opening";
      stock.adjust_inventory(in);
    }
    auto conn = get_pooled_connection(db);
    // Reserved quantities are written straight in SQL, with no movement; the journal check
    // compares only `quantity_on_hand` with the movements.
    conn->execute_batch("UPDATE location_inventory SET quantity_reserved = '5'");
    // Two lots of SKU "L", 60 units each, both at A; each round picks one of them.
    for (int i = 0; i < 2; ++i) {
      core::CreateLot in;
      in.sku = "L";
      in.quantity = dec("60");
      in.location_id = a;
      lots.push_back(lot_repo.create_lot(in).id);
    }
  }
  // A worker fails when `work` returns false at an outcome it does not recognise.
  expect_workers_succeed(kProcesses, [&](int, unsigned seed) {
    return work(path, a, b, lots, seed);
  });

  auto db = SqliteDatabase::open({path, 2});
  auto conn = get_pooled_connection(db);
  // Every stock row equals the signed sum of its movements, and none is negative.
  std::map<std::pair<std::int64_t, std::string>, base::Decimal> moved;
  {
    // Nets every movement per (location, SKU).
    auto st = conn->prepare(
        "SELECT from_location_id, to_location_id, sku, quantity FROM inventory_movements");
    while (st.step()) {
      const auto q = dec(std::string(st.column_text(3)).c_str());
      const std::string sku(st.column_text(2));
      // The source side subtracts and the destination side adds; an end that is NULL counts on one
      // side only, so an opening 100 into A with no source gives A +100.
      if (!st.is_null(0)) moved[{st.column_int64(0), sku}] -= q;
      if (!st.is_null(1)) moved[{st.column_int64(1), sku}] += q;
    }
  }
  int rows = 0;
  {
    auto st = conn->prepare("SELECT location_id, sku, quantity_on_hand FROM location_inventory");
    while (st.step()) {
      ++rows;
      const auto on_hand = dec(std::string(st.column_text(2)).c_str());
      EXPECT_FALSE(on_hand.is_negative());
      // A row with no movements reads a zero from `moved`, so such a row must hold zero.
      EXPECT_EQ(on_hand, (moved[{st.column_int64(0), std::string(st.column_text(1))}]));
    }
  }
  // Only A and B hold "SKU"; the workers never make another row.
  EXPECT_EQ(rows, 2);
  // The workers did write: more movements than the two opening ones.
  EXPECT_GT(query_int64(*conn, "SELECT COUNT(*) FROM inventory_movements", {}), kRounds / 2);
  // More than 150 journal rows each show that the workers' writes landed.
  EXPECT_GT(query_int64(*conn, "SELECT COUNT(*) FROM lot_transactions", {}), kRounds / 2);
  // Lot location rows never go below zero.
  {
    // Every lot location row must be zero or more.
    auto st = conn->prepare("SELECT quantity FROM lot_locations");
    while (st.step()) EXPECT_FALSE(dec(std::string(st.column_text(0)).c_str()).is_negative());
  }
  // Each lot's remaining quantity equals its journal, and nothing available is negative.
  LotRepository lot_repo(db.pool_handle());
  // Each lot's header must match the sum of its own journal.
  for (const auto& id : lots) {
    const auto lot = lot_repo.get_lot(id);
    ASSERT_TRUE(lot);
    EXPECT_FALSE(lot->available_quantity().is_negative());
    EXPECT_FALSE(lot->quantity_reserved.is_negative());
    base::Decimal journal;
    // The limit of 100000 is far above the rows the workers can write.
    for (const auto& t : lot_repo.get_transactions(id, 100000)) {
      // Only these types count toward `quantity_remaining`; reservations and transfers are
      // skipped, and consumed entries must carry negative quantities for the sum to match.
      switch (t.transaction_type) {
        case core::LotTransactionType::kReceived:
        case core::LotTransactionType::kAdjusted:
        case core::LotTransactionType::kConsumed:
        case core::LotTransactionType::kSplit:
        case core::LotTransactionType::kMerged:
          journal += t.quantity;
          break;
        default:
          break;
      }
    }
    EXPECT_EQ(lot->quantity_remaining, journal) << lot->lot_number;
  }
  // An ASSERT failure above returns early and leaves the directory behind.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::db
