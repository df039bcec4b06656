/*
 * Checks how the stock snapshot repository captures and totals lines, keeps them ordered, reads
 * snapshots back, lists and pages them, deletes them, and reports failed reads. Each test builds
 * lines with the fixture's `line` helper and captures them through a repository that shares the
 * fixture's store and clock. Captured snapshots are then read back through `get`, `latest` and
 * `list`, and some results are checked against the tables directly.
 */
#include "db/repos/stock_snapshots.h"

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class StockSnapshotTest : public StoreTest {
 protected:
  // Built on the fixture's clock, so `captured_at` follows `clock_` and `advance_seconds` sets
  // which snapshot counts as newest.
  StockSnapshotRepository repo_{db_.pool_handle(), clock_};

  // Each line gets a fresh random product id, so two lines with the same SKU are still two
  // separate lines.
  static core::CaptureStockLine line(std::string sku, const char* on_hand, const char* available) {
    core::CaptureStockLine l;
    l.product_id = base::Uuid::new_v4();
    l.sku = std::move(sku);
    l.quantity_on_hand = dec(on_hand);
    l.quantity_available = dec(available);
    return l;
  }
};

TEST_F(StockSnapshotTest, CaptureTotalsAndOrdersLines) {
  core::CaptureStockSnapshot request;
  // The SKU "A" appears twice and one on-hand value is negative: the total is 10 + 5.0 - 0.25 =
  // 14.75, and `total_skus` counts lines (3), not distinct SKUs.
  request.lines = {line("B", "10", "1"), line("A", "5.0", "5"), line("A", "-0.25", "0")};
  auto s = repo_.capture(request);
  EXPECT_EQ(s.total_skus, 3);
  EXPECT_EQ(s.total_units.to_string(), "14.75");
  EXPECT_FALSE(s.label);
  EXPECT_EQ(s.captured_at, clock_.now());
  ASSERT_EQ(s.lines.size(), 3u);
  // Lines come back sorted by SKU: both "A" lines first, "B" last at index 2, with its own
  // available quantity.
  EXPECT_EQ(s.lines[0].sku, "A");
  EXPECT_EQ(s.lines[2].sku, "B");
  EXPECT_EQ(s.lines[2].quantity_available.to_string(), "1");
  auto again = repo_.get(s.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->lines.size(), 3u);
  EXPECT_EQ(again->lines[2].id, s.lines[2].id);
  // An id that was never captured gives an empty result rather than an error.
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
  EXPECT_EQ(error_text([&] { repo_.capture({}); }),
            "Validation error: a stock snapshot requires at least one line");
  // The sum keeps the largest scale of its addends.
  request.lines = {line("X", "10", "10"), line("Y", "5.0", "5")};
  // 10 + 5.0 is "15.0", not "15".
  EXPECT_EQ(repo_.capture(request).total_units.to_string(), "15.0");
}

TEST_F(StockSnapshotTest, LatestListAndDelete) {
  EXPECT_FALSE(repo_.latest());
  core::CaptureStockSnapshot request;
  request.lines = {line("A", "1", "1")};
  // An empty label is stored as an empty string and read back as one (see the check on
  // `listed[1].label`), not as an absent label.
  request.label = "";
  auto first = repo_.capture(request);
  // The second capture is one minute later, so it is both `latest` and first in the list.
  clock_.advance_seconds(60);
  request.label = "second";
  auto second = repo_.capture(request);
  EXPECT_EQ(repo_.latest()->id, second.id);
  auto listed = repo_.list(std::nullopt, std::nullopt);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second.id);
  // Listing returns snapshot headers without their lines.
  EXPECT_TRUE(listed[0].lines.empty());
  EXPECT_EQ(listed[1].label, "");
  // With both arguments at 1, only the older of the two snapshots is returned.
  EXPECT_EQ(repo_.list(1, 1)[0].id, first.id);
  repo_.delete_snapshot(second.id);
  // Deleting an id that is already gone does not throw.
  repo_.delete_snapshot(second.id);
  EXPECT_EQ(repo_.latest()->id, first.id);
  // Deleting a snapshot also removes its lines: only the first snapshot's single line remains.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_snapshot_lines"), 1);
}

TEST_F(StockSnapshotTest, LatestReportsAFailedReadAsAnError) {
  // With both tables dropped, the query inside `latest` fails; this must surface as a database
  // error, not as an empty result.
  exec("DROP TABLE stock_snapshot_lines; DROP TABLE stock_snapshots;");
  EXPECT_EQ(error_of([&] { repo_.latest(); }).kind(), core::CommerceError::Kind::kDatabaseError);
}

}  // namespace
}  // namespace veltrane::db
