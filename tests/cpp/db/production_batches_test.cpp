/*
 * Tests the production-batch repository, whose work_order_ids column is a JSON array. Creation
 * keeps the ids in the given order, duplicates included. add_work_orders appends only ids not yet
 * present, and remove_work_order drops every copy of an id. An update changes only the fields it
 * sets. Listing supports filters and a limit. A column holding malformed JSON makes reads and
 * membership changes fail, and the stored text is left as it was.
 */
#include "db/repos/production_batches.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ProductionBatchStatus;

class ProductionBatchTest : public StoreTest {
 protected:
  ProductionBatchRepository repo_{db_.pool_handle(), clock_};
  base::Uuid a_ = base::Uuid::new_v4(), b_ = base::Uuid::new_v4();

  core::ProductionBatch make(std::vector<base::Uuid> members = {}) {
    core::CreateProductionBatch in;
    in.name = "Run";
    in.work_order_ids = std::move(members);
    return repo_.create(in);
  }
};

TEST_F(ProductionBatchTest, MembershipKeepsOrderAndDropsEveryCopy) {
  const auto empty = make();
  EXPECT_EQ(empty.status, ProductionBatchStatus::kPlanned);
  EXPECT_EQ(text("SELECT work_order_ids FROM production_batches"), "[]");

  const auto twice = make({a_, a_});
  // Creation stores the duplicate as given. Adding a_ again leaves the list at two entries, and a
  // single remove then drops both copies.
  EXPECT_EQ(twice.work_order_ids, (std::vector{a_, a_}));
  EXPECT_EQ(repo_.add_work_orders(twice.id, {a_}).work_order_ids, (std::vector{a_, a_}));
  EXPECT_TRUE(repo_.remove_work_order(twice.id, a_).work_order_ids.empty());

  const auto batch = make({b_});
  clock_.set(ts("2025-03-01T11:00:00Z"));
  // Adding {a_, b_, a_} to [b_] gives [b_, a_]: b_ is already present, the first a_ is appended
  // and the second a_ is skipped.
  EXPECT_EQ(repo_.add_work_orders(batch.id, {a_, b_, a_}).work_order_ids, (std::vector{b_, a_}));
  clock_.set(ts("2025-03-01T12:00:00Z"));
  // Removing an id that is not in the batch leaves the list alone but still moves updated_at to
  // 12:00.
  const auto same = repo_.remove_work_order(batch.id, base::Uuid::new_v4());
  EXPECT_EQ(same.work_order_ids, (std::vector{b_, a_}));
  EXPECT_EQ(same.updated_at, ts("2025-03-01T12:00:00Z"));
  for (auto fail : std::vector<std::function<void()>>{
           [&] { repo_.add_work_orders(base::Uuid::new_v4(), {a_}); },
           [&] { repo_.remove_work_order(base::Uuid::new_v4(), a_); },
           [&] { repo_.update(base::Uuid::new_v4(), {}); }}) {
    EXPECT_EQ(error_text(fail), "Record not found");
  }
  // None of the failed calls created or removed a row, so the three batches made above remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM production_batches"), 3);
}

TEST_F(ProductionBatchTest, UpdateDeleteAndList) {
  const auto batch = make({a_});
  core::UpdateProductionBatch in;
  in.status = ProductionBatchStatus::kCompleted;
  in.vendor_id = b_;
  in.notes = "n";
  repo_.update(batch.id, in);
  clock_.set(ts("2025-03-01T11:00:00Z"));
  core::UpdateProductionBatch back;
  back.status = ProductionBatchStatus::kPlanned;
  // The second update sets only the status, so the vendor, notes and members from the first update
  // survive.
  const auto planned = repo_.update(batch.id, back);
  EXPECT_EQ(planned.status, ProductionBatchStatus::kPlanned);
  EXPECT_EQ(planned.vendor_id, b_);
  EXPECT_EQ(planned.notes, "n");
  EXPECT_EQ(planned.work_order_ids, (std::vector{a_}));
  EXPECT_EQ(planned.updated_at, ts("2025-03-01T11:00:00Z"));

  const auto newer = make();
  // This row has only the column defaults SQLite supplies, including its timestamps.
  exec("INSERT INTO production_batches (id, name) VALUES ('" + base::Uuid::new_v4().to_string() +
       "', 'defaults')");
  core::ProductionBatchFilter f;
  f.vendor_id = b_;
  f.status = ProductionBatchStatus::kPlanned;
  // Only the first batch has vendor b_ and status Planned.
  EXPECT_EQ(repo_.list(f).size(), 1u);
  const auto all = repo_.list({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "defaults");  // SQLite's own time form, read as UTC
  EXPECT_EQ(all[1].id, newer.id);
  f = {};
  f.limit = 0;
  // A limit of 0 returns nothing rather than meaning no limit.
  EXPECT_TRUE(repo_.list(f).empty());

  repo_.delete_batch(batch.id);
  // Deleting an unknown id does not throw.
  repo_.delete_batch(base::Uuid::new_v4());
  EXPECT_FALSE(repo_.get(batch.id));
  exec("UPDATE production_batches SET work_order_ids = 'oops' WHERE id = '" +
       newer.id.to_string() + "'");
  // The membership change fails with a parse position in the message, and the stored 'oops' is
  // left untouched. A plain get also fails, with a conversion error that names the column.
  const std::string membership_error = error_text([&] { repo_.add_work_orders(newer.id, {a_}); });
  EXPECT_EQ(membership_error.rfind("Database error: ", 0), 0u) << membership_error;
  EXPECT_NE(membership_error.find(" at line 1 column "), std::string::npos) << membership_error;
  EXPECT_EQ(text("SELECT work_order_ids FROM production_batches WHERE id = '" +
                 newer.id.to_string() + "'"),
            "oops");
  EXPECT_NE(error_text([&] { repo_.get(newer.id); })
                .find("Database error: Conversion error from type Text at index: 0, Invalid JSON "
                      "for production_batch.work_order_ids: 'oops"),
            std::string::npos);
}

}  // namespace
}  // namespace veltrane::db
