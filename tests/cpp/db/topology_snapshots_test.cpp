/*
 * Tests the topology snapshot repository: capturing a set of counts yields a stored snapshot with
 * a derived health grade and a JSON signals value, and snapshots can then be read back through
 * latest, get and a filtered list, or deleted. The fixture's capture helper moves the test clock
 * forward one second before every capture. Because of this, snapshots taken in sequence get
 * distinct, increasing timestamps, and the newest-first ordering checked below is deterministic.
 */
#include "db/repos/topology_snapshots.h"

#include "base/json_reader.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace json = base::json;

class TopologySnapshotTest : public StoreTest {
 protected:
  TopologySnapshotRepository repo_{db_.pool_handle(), clock_};

  core::TopologySnapshot capture(int64_t total, int64_t active, int64_t warehouses,
                                 int64_t products, const char* signals = "null") {
    // Without this step, two captures in one test could share a timestamp, and the order returned
    // by latest and list would no longer be fixed.
    clock_.advance_seconds(1);
    // The fifth value, 9, comes back as open_orders, as the signals test checks. The signals text
    // is parsed as JSON first, so the default "null" becomes a JSON null, not a missing value.
    return repo_.capture({total, active, warehouses, products, 9, json::parse(signals)});
  }
};

TEST_F(TopologySnapshotTest, HealthIsDerivedFromWhichCountsAreZero) {
  using H = core::HealthGrade;
  // The table pins exact outcomes. All-zero counts, and a zero total with only active set, read as
  // unknown. A zero active count under a positive total reads as critical, as do a lone warehouse
  // and a negative total. A missing warehouse or product count reads as degraded.
  struct Case {
    int64_t total, active, warehouses, products;
    H health;
  } cases[] = {
      {0, 0, 0, 0, H::kUnknown},   {0, 4, 0, 0, H::kUnknown},   {3, 2, 1, 10, H::kHealthy},
      {3, 0, 1, 10, H::kCritical}, {3, 1, 0, 10, H::kDegraded}, {3, 1, 2, 0, H::kDegraded},
      {0, 0, 1, 0, H::kCritical},  {-1, 0, 0, 0, H::kCritical},
  };
  for (const auto& c : cases) {
    // Streaming the four counts into the failure message shows which table row failed.
    EXPECT_EQ(capture(c.total, c.active, c.warehouses, c.products).health, c.health)
        << c.total << " " << c.active << " " << c.warehouses << " " << c.products;
  }
}

TEST_F(TopologySnapshotTest, SignalsAreStoredCompactWithSortedKeys) {
  auto s = capture(1, 1, 1, 1, R"({"b": 1, "a": 2.5e20, "c": [3.0, 1e-6]})");
  // The stored text is compact and has sorted keys. 2.5e20 is written as 2.5e+20, and 3.0 keeps
  // its decimal point.
  EXPECT_EQ(text("SELECT signals FROM topology_snapshots"),
            R"({"a":2.5e+20,"b":1,"c":[3.0,1e-6]})");
  EXPECT_EQ(s.open_orders, 9);
  auto none = capture(1, 1, 1, 1);
  EXPECT_TRUE(none.signals.is_null());
  // A capture without signals stores the JSON text null rather than an SQL NULL.
  EXPECT_EQ(text("SELECT signals FROM topology_snapshots WHERE id = '" + none.id.to_string() + "'"),
            "null");
}

TEST_F(TopologySnapshotTest, LatestListAndDelete) {
  EXPECT_FALSE(repo_.latest());
  auto first = capture(3, 0, 1, 1);
  auto second = capture(3, 1, 1, 1);
  EXPECT_EQ(repo_.latest()->id, second.id);
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 2u);
  // The list is newest first, so the later capture leads.
  EXPECT_EQ(all[0].id, second.id);
  core::TopologySnapshotFilter f;
  f.health = core::HealthGrade::kCritical;
  auto critical = repo_.list(f);
  ASSERT_EQ(critical.size(), 1u);
  EXPECT_EQ(critical[0].id, first.id);
  f = {};
  // An explicit limit of zero returns nothing; it does not fall back to a default page size.
  f.limit = 0;
  EXPECT_TRUE(repo_.list(f).empty());
  exec("UPDATE topology_snapshots SET health = 'DEGRADED'");
  // Health is read from the stored column, not recomputed from the counts, so the direct update
  // shows through.
  EXPECT_EQ(repo_.get(first.id)->health, core::HealthGrade::kDegraded);
  repo_.delete_snapshot(first.id);
  // Deleting an id that is already gone raises no error.
  repo_.delete_snapshot(first.id);
  EXPECT_FALSE(repo_.get(first.id));
  EXPECT_EQ(repo_.list({}).size(), 1u);
}

}  // namespace
}  // namespace veltrane::db
