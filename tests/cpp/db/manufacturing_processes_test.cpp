// Several processes on one store file: completions and consumptions of one work order add up,
// and a warranty's claim limit and status changes hold across processes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "db/repos/warranties.h"
#include "db/repos/work_orders.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class ManufacturingProcessesTest : public StoreFileTest {};

TEST_F(ManufacturingProcessesTest, ConcurrentCompletionsAndConsumptionsAddUp) {
  WorkOrderRepository repo(db_->pool_handle());
  core::CreateWorkOrder in;
  in.product_id = base::Uuid::new_v4();
  in.quantity_to_build = dec("1000");
  const auto order = repo.create(in);
  const auto material = repo.add_material(order.id, {std::nullopt, "SKU", "Bolt", dec("1")});
  ASSERT_TRUE(all_succeed(4, [&](SqliteDatabase& db) {
    WorkOrderRepository mine(db.pool_handle());
    for (int k = 0; k < 20; ++k) {
      mine.complete(order.id, dec("1.5"));
      mine.consume_material(material.id, dec("0.25"));
    }
  }));
  const auto done = repo.get(order.id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->quantity_completed, dec("120"));
  EXPECT_EQ(done->status, core::WorkOrderStatus::kPartiallyCompleted);
  EXPECT_EQ(done->materials.at(0).consumed_quantity, dec("20"));
}

// 0 when `op` succeeds, 1 when it fails with one of `refusals`, 2 otherwise.
int outcome(const std::function<void()>& op, const std::vector<std::string>& refusals) {
  try {
    op();
    return 0;
  } catch (const core::CommerceError& e) {
    return std::find(refusals.begin(), refusals.end(), e.text()) != refusals.end() ? 1 : 2;
  }
}

TEST_F(ManufacturingProcessesTest, TheLastClaimGoesToOneProcess) {
  WarrantyRepository repo(db_->pool_handle());
  core::CreateWarranty in;
  in.customer_id = base::Uuid::new_v4();
  in.max_claims = 1;
  const auto w = repo.create(in);
  const auto codes = sorted_outcomes(4, [&](SqliteDatabase& db, int) {
    WarrantyRepository mine(db.pool_handle());
    return outcome([&] { mine.create_claim({w.id, "broken", {}, {}, {}, {}, {}, {}}); },
                   {"Validation error: Warranty is not valid for claims"});
  });
  EXPECT_EQ(codes, (std::vector{0, 1, 1, 1}));
  EXPECT_EQ(repo.get(w.id)->claims_used, 1);
  EXPECT_EQ(repo.count_claims({}), 1);
}

TEST_F(ManufacturingProcessesTest, VoidAndTransferOfOneWarrantyDoOne) {
  WarrantyRepository repo(db_->pool_handle());
  core::CreateWarranty in;
  in.customer_id = base::Uuid::new_v4();
  for (int round = 0; round < 5; ++round) {
    const auto w = repo.create(in);
    const auto codes = sorted_outcomes(2, [&](SqliteDatabase& db, int i) {
      WarrantyRepository mine(db.pool_handle());
      if (i == 0) {
        return outcome([&] { mine.void_warranty(w.id); }, {});
      }
      return outcome([&] { mine.transfer(w.id, base::Uuid::new_v4()); },
                     {"Validation error: Cannot transfer a voided warranty"});
    });
    // Void always goes through (a transferred warranty can still be voided); the transfer
    // either comes first or finds the warranty voided, never overwriting the void.
    EXPECT_EQ(codes[0], 0);
    EXPECT_LE(codes[1], 1);
    const auto after = repo.get(w.id);
    EXPECT_EQ(after->status, core::WarrantyStatus::kVoided);
    EXPECT_EQ(after->customer_id != in.customer_id, codes[1] == 0);
  }
  // Two voids of one warranty: one is done, the other finds it voided.
  const auto w = repo.create(in);
  EXPECT_EQ(sorted_outcomes(2,
                     [&](SqliteDatabase& db, int) {
                       WarrantyRepository mine(db.pool_handle());
                       return outcome([&] { mine.void_warranty(w.id); },
                                      {"Validation error: Warranty is already voided"});
                     }),
            (std::vector{0, 1}));
}

}  // namespace
}  // namespace veltrane::db
