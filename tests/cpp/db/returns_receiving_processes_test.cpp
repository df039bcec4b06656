// Several processes on one store file return the same order line, receive the same inbound and
// receipt lines, complete and cancel put-away tasks of one receipt, and approve and reject the
// same returns; afterwards no quantity is counted twice and every total agrees with its rows.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "db/repos/inbound_shipments.h"
#include "db/repos/orders.h"
#include "db/repos/receiving.h"
#include "db/repos/returns.h"
#include "db/repos/warehouse.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Four workers run at once; even indices approve the contested returns and odd ones reject them,
// so each return has two callers of each kind.
constexpr int kProcesses = 4;
// Each worker performs 60 random operations after its pass over the contested returns, which gives
// many overlapping writes to the same rows.
constexpr int kRounds = 60;

// Ids of the rows the workers fight over, built once before the workers start and only read by
// them.
struct Fixture {
  base::Uuid order;
  base::Uuid order_item;
  base::Uuid shipment;
  base::Uuid shipment_line;
  base::Uuid receipt;
  base::Uuid receipt_line;
  std::vector<base::Uuid> tasks;
  // Six put-away tasks, all on the same receipt line.
  std::vector<base::Uuid> contested;  // returns that one worker approves while another rejects
};

// Refusals that concurrent workers can legitimately cause: returning more than is left,
// over-receiving, and approving or rejecting a return that is already decided. rfind with position
// 0 acts as a starts-with test, so only a leading match counts. Any other CommerceError marks the
// worker as failed.
bool expected_refusal(const std::string& text) {
  for (const char* prefix : {"Validation error: Cannot return ", "Validation error: receiving ",
                             "Return cannot be approved in status: "}) {
    if (text.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Runs one worker against its own SqliteDatabase on the shared file. It returns false at the first
// unexpected refusal and true once every operation has either succeeded or been refused as
// expected.
bool work(const std::string& path, const Fixture& f, int worker, unsigned seed) {
  auto db = SqliteDatabase::open({path, 2});
  ReturnRepository returns(db.pool_handle());
  InboundShipmentRepository inbound(db.pool_handle());
  ReceivingRepository receiving(db.pool_handle());
  // Seeding from the given value makes a worker's sequence of operations repeatable for that seed.
  std::mt19937 rng(seed);
  // Half the workers approve the contested returns, the other half reject them.
  for (const auto& id : f.contested) {
    try {
      // Whichever call reaches a return second finds it already decided and is refused. reject
      // reports this with the same "cannot be approved in status" text as approve, as the
      // StatusChanges test in the returns tests shows.
      if (worker % 2 == 0) {
        returns.approve(id);
      } else {
        returns.reject(id, "no");
      }
    } catch (const core::CommerceError& e) {
      if (!expected_refusal(e.text())) {
        std::fprintf(stderr, "unexpected outcome: %s\n", e.text().c_str());
        return false;
      }
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    try {
      // Values 0, 1 and 2 each pick one operation one time in five; values 3 and 4 both fall to
      // default, so put-away changes take two rounds in five.
      switch (rng() % 5) {
        case 0: {
          core::CreateReturn in;
          in.order_id = f.order;
          // Asks to return 1 to 3 units of the 20-unit order line.
          in.items.push_back({f.order_item, static_cast<int32_t>(1 + rng() % 3), std::nullopt});
          const auto r = returns.create(in);
          // One created return in three is cancelled at once, and a cancelled return no longer
          // counts against the returnable quantity.
          if (rng() % 3 == 0) returns.cancel(r.id);
          break;
        }
        case 1:
          // Receives 1 to 4 units against the 15 expected on the shipment line.
          inbound.receive_line(f.shipment, f.shipment_line,
                               base::Decimal::from_i64(static_cast<int64_t>(1 + rng() % 4)));
          break;
        case 2:
          // Receives 0 to 2 units on the first receipt line.
          receiving.receive_items(
              {f.receipt,
               {{.item_id = f.receipt_line,
                 .received_quantity = base::Decimal::from_i64(static_cast<int64_t>(rng() % 3))}}});
          break;
        default: {
          // Any worker may hit any of the six tasks. One time in four it cancels the task,
          // otherwise it completes it, so one task can be completed and cancelled by different
          // processes.
          const auto& task = f.tasks[rng() % f.tasks.size()];
          if (rng() % 4 == 0) {
            receiving.cancel_put_away(task);
          } else {
            receiving.complete_put_away({.id = task});
          }
          break;
        }
      }
    } catch (const core::CommerceError& e) {
      if (!expected_refusal(e.text())) {
        std::fprintf(stderr, "unexpected outcome: %s\n", e.text().c_str());
        return false;
      }
    }
  }
  return true;
}

TEST(ReturnsReceivingProcesses, NothingIsCountedTwice) {
  // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array; each run
  // gets a fresh directory.
  char tmpl[] = "/tmp/veltrane_returns_processes_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string path = (dir / "store.db").string();
  Fixture f;
  {
    // Setup uses its own scope, so this handle is gone before the workers open the file.
    auto db = SqliteDatabase::open({path, 2});
    const std::string customer = base::Uuid::new_v4().to_string();
    // The customer row is written with raw SQL, and the order below uses its id.
    get_pooled_connection(db)->execute_batch(
        "INSERT INTO customers (id, email, first_name, last_name) VALUES ('" + customer +
        "', 'c@example.com', 'C', 'D')");
    core::CreateOrder o;
    o.customer_id = *base::Uuid::parse(customer);
    core::CreateOrderItem line;
    line.product_id = base::Uuid::new_v4();
    line.sku = "A";
    line.name = "A";
    // Twenty ordered units is the ceiling the final returned total is checked against.
    line.quantity = 20;
    line.unit_price = dec("2.50");
    o.items = {line};
    const auto order = OrderRepository(db.pool_handle()).create(o);
    f.order = order.id;
    f.order_item = order.items[0].id;
    ReturnRepository returns(db.pool_handle());
    // Three one-unit returns left in requested status. They already use 3 of the 20 units before
    // any worker runs.
    for (int i = 0; i < 3; ++i) {
      core::CreateReturn in;
      in.order_id = f.order;
      in.items.push_back({f.order_item, 1, std::nullopt});
      f.contested.push_back(returns.create(in).id);
    }
    core::CreateInboundShipment s;
    s.supplier_id = base::Uuid::new_v4();
    // The shipment line expects 15 units, which bounds quantity_received at the end.
    s.items.push_back({base::Uuid::new_v4(), "A", dec("15")});
    const auto shipment = InboundShipmentRepository(db.pool_handle()).create(s);
    f.shipment = shipment.id;
    f.shipment_line = shipment.items[0].id;
    WarehouseRepository warehouses(db.pool_handle());
    core::CreateWarehouse w;
    w.code = "W";
    w.name = "W";
    const auto warehouse = warehouses.create_warehouse(w).id;
    core::CreateLocation l;
    l.warehouse_id = warehouse;
    l.code = "L";
    const auto location = warehouses.create_location(l).id;
    ReceivingRepository receiving(db.pool_handle());
    core::CreateReceipt r;
    r.warehouse_id = warehouse;
    // The receipt has two lines; workers only receive against the first item that
    // get_receipt_items returns.
    r.items = {{.sku = "A", .expected_quantity = dec("50")},
               {.sku = "B", .expected_quantity = dec("4")}};
    const auto receipt = receiving.create_receipt(r);
    f.receipt = receipt.id;
    f.receipt_line = receiving.get_receipt_items(receipt.id)[0].id;
    // Task quantities are 1 to 6, so completing all six would put away 21.
    for (int i = 0; i < 6; ++i) {
      f.tasks.push_back(receiving
                            .create_put_away({.receipt_id = receipt.id,
                                              .receipt_item_id = f.receipt_line,
                                              .sku = "A",
                                              .to_location_id = location,
                                              .quantity = base::Decimal::from_i64(i + 1)})
                            .id);
    }
  }
  // Runs work once per worker index, each with its own seed, and expects every run to report
  // success.
  expect_workers_succeed(kProcesses, [&](int i, unsigned seed) {
    return work(path, f, i, seed);
  });

  auto db = SqliteDatabase::open({path, 2});
  auto conn = get_pooled_connection(db);
  // Counts every return that is neither rejected nor cancelled, including contested returns that
  // ended approved.
  const int64_t returned = query_int64(
      *conn,
      "SELECT COALESCE(SUM(ri.quantity), 0) FROM return_items ri JOIN returns r ON r.id = "
      "ri.return_id WHERE r.status NOT IN ('rejected', 'cancelled')",
      {});
  // Live returns never exceed the 20 ordered units, however the creates interleaved.
  EXPECT_LE(returned, 20);
  EXPECT_GT(returned, 0);
  // Each contested return was either approved or rejected, exactly once.
  ReturnRepository returns(db.pool_handle());
  for (const auto& id : f.contested) {
    const auto r = returns.get(id);
    EXPECT_TRUE(r->status == core::ReturnStatus::kApproved ||
                r->status == core::ReturnStatus::kRejected);
    // A return is created at version 1, and exactly one successful decision raises it to 2; a
    // second decision would have made it 3.
    EXPECT_EQ(r->version, 2) << id.to_string();
  }
  const auto shipment = InboundShipmentRepository(db.pool_handle()).get(f.shipment);
  EXPECT_LE(shipment->items[0].quantity_received, shipment->items[0].quantity_expected);
  ReceivingRepository receiving(db.pool_handle());
  const auto receipt = receiving.get_receipt(f.receipt);
  base::Decimal lines;
  for (const auto& item : receiving.get_receipt_items(f.receipt)) lines += item.received_quantity;
  // The receipt's stored total must equal the sum of its line rows, so no concurrent receive was
  // lost or added twice.
  EXPECT_EQ(receipt->received_quantity, lines);
  base::Decimal completed;
  for (const auto& t : receiving.list_put_aways({.receipt_id = f.receipt})) {
    if (t.status == core::PutAwayStatus::kCompleted) completed += t.quantity;
  }
  // The put-away total must equal the quantities of completed tasks. A task completed twice, or
  // counted after being cancelled, would break this equality.
  EXPECT_EQ(receipt->put_away_quantity, completed);
  // Removes the temporary directory with the store file.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrane::db
