/*
 * Tests the activity log repository: storing an entry and reading it back, listing with filters,
 * paging and limits, and parsing the stored actor kind. The fixture's record helper fills in a
 * fixed subject and advances the shared clock before each write, so entries get distinct creation
 * times and newest-first order is fixed.
 */
#include "db/repos/activity_logs.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace json = base::json;

class ActivityLogTest : public StoreTest {
 protected:
  ActivityLogRepository repo_{db_.pool_handle(), clock_};
  base::Uuid subject_ = base::Uuid::new_v4();

  core::ActivityLogEntry record(std::string type, std::string action,
                                const char* metadata = "null") {
    core::NewActivityLog in;
    in.subject_type = std::move(type);
    in.subject_id = subject_;
    in.action = std::move(action);
    in.summary = "s";
    in.actor_kind = core::ActorKind::kUser;
    in.metadata = json::parse(metadata);
    // 1.5 ms between entries keeps their timestamps distinct, which the newest-first assertions
    // depend on.
    clock_.advance_nanos(1'500'000);
    return repo_.record(in);
  }
};

TEST_F(ActivityLogTest, RecordReadsTheRowBack) {
  core::NewActivityLog in;
  in.subject_type = "order";
  in.subject_id = subject_;
  in.action = "";
  in.summary = "";
  in.actor_kind = core::ActorKind::kAgent;
  in.actor = "bot";
  in.metadata = json::parse(R"({"b": [1, "x"], "a": 2.5})");
  clock_.advance_nanos(123'456'789);
  auto e = repo_.record(in);
  EXPECT_EQ(e.created_at, clock_.now());
  EXPECT_EQ(e.actor_kind, core::ActorKind::kAgent);
  EXPECT_EQ(*e.actor, "bot");
  EXPECT_EQ(e.action, "");
  // Metadata is stored as compact JSON in the given key order, not sorted.
  EXPECT_EQ(text("SELECT metadata FROM activity_logs"), R"({"b":[1,"x"],"a":2.5})");
  // created_at keeps nanosecond precision and an explicit +00:00 offset.
  EXPECT_EQ(text("SELECT created_at FROM activity_logs"), "2025-03-01T10:00:00.123456789+00:00");
  EXPECT_EQ(repo_.get(e.id)->metadata, in.metadata);
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
  // Any JSON value is metadata, null included.
  for (const char* m : {"null", "\"text\"", "7", "[1,2]"}) {
    auto r = record("order", "x", m);
    // Writing the value back out reproduces the stored text exactly.
    EXPECT_EQ(json::write_compact(r.metadata), m);
  }
}

TEST_F(ActivityLogTest, ListFiltersPagesAndOrdersNewestFirst) {
  auto a = record("order", "created");
  auto b = record("order", "shipped");
  // Subject type matching is case-sensitive, so "Order" is not returned by the "order" filter
  // below.
  auto c = record("Order", "created");
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, c.id);
  EXPECT_EQ(all[2].id, a.id);
  core::ActivityLogFilter f;
  f.subject_type = "order";
  f.action = "created";
  auto both = repo_.list(f);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].id, a.id);
  f = {};
  f.actor_kind = core::ActorKind::kSystem;
  EXPECT_TRUE(repo_.list(f).empty());
  f = {};
  f.limit = 0;
  EXPECT_TRUE(repo_.list(f).empty());
  f.limit = 5000;
  f.offset = 1;
  EXPECT_EQ(repo_.list(f).size(), 2u);
  // Only the two "order" entries, newest first.
  auto history = repo_.history_for_subject("order", subject_);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].id, b.id);
  EXPECT_TRUE(repo_.history_for_subject("order", base::Uuid::new_v4()).empty());
}

TEST_F(ActivityLogTest, ListCapsAtFiveHundredByDefault) {
  // Inserts 1001 rows with generated ids and a fixed creation time.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO activity_logs (id, subject_type, subject_id, action, summary, created_at) "
      "SELECT printf('00000000-0000-4000-8000-%012d', i), 't', '" +
      subject_.to_string() + "', 'a', 's', '2025-01-01T00:00:00+00:00' FROM n");
  EXPECT_EQ(repo_.list({}).size(), 500u);
  core::ActivityLogFilter f;
  f.limit = 5000;
  // An explicit limit of 5000 still returns only 1000 of the 1001 rows.
  EXPECT_EQ(repo_.list(f).size(), 1000u);
}

TEST_F(ActivityLogTest, StoredActorKindIsReadIgnoringCaseAndOtherTextsFail) {
  auto e = record("order", "x");
  // Stored actor kinds are read ignoring case; text that matches no kind fails with an error
  // naming the column.
  exec("UPDATE activity_logs SET actor_kind = 'USER'");
  EXPECT_EQ(repo_.get(e.id)->actor_kind, core::ActorKind::kUser);
  exec("UPDATE activity_logs SET actor_kind = 'robot'");
  EXPECT_EQ(error_text([&] { repo_.get(e.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::activity_log::ActorKind for activity_log.actor_kind: 'robot' "
            "- Matching variant not found");
}

}  // namespace
}  // namespace veltrane::db
