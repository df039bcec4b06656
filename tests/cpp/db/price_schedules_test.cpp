#include "db/repos/price_schedules.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class PriceScheduleTest : public StoreTest {
 protected:
  PriceScheduleRepository repo_{db_.pool_handle(), clock_};
  const base::Uuid product_ = base::Uuid::new_v4();

  // A schedule with an entry for product_ at `price` (none when null).
  core::PriceSchedule make(int32_t priority, const char* price,
                           std::optional<base::Timestamp> starts = {},
                           std::optional<base::Timestamp> ends = {}) {
    core::CreatePriceSchedule in;
    in.name = "Schedule";
    in.priority = priority;
    in.starts_at = starts;
    in.ends_at = ends;
    auto s = repo_.create(in);
    if (price) repo_.set_entry(s.id, product_, dec(price));
    return s;
  }
  std::string resolve(const char* at) {
    auto price = repo_.resolve_price(product_, ts(at));
    return price ? price->to_string() : "<none>";
  }
};

// Both window bounds are inclusive to the nanosecond, and an instant one nanosecond outside
// resolves to nothing.
TEST_F(PriceScheduleTest, TheWindowHoldsAtBothBoundsAndNotOneNanosecondOutside) {
  make(0, "9.99", ts("2025-06-01T00:00:00Z"), ts("2025-06-30T23:59:59.5Z"));
  EXPECT_EQ(resolve("2025-06-01T00:00:00Z"), "9.99");
  EXPECT_EQ(resolve("2025-06-30T23:59:59.5Z"), "9.99");
  EXPECT_EQ(resolve("2025-05-31T23:59:59.999999999Z"), "<none>");
  EXPECT_EQ(resolve("2025-06-30T23:59:59.500000001Z"), "<none>");
  // The same instant written with another offset is the same instant.
  EXPECT_EQ(resolve("2025-06-01T02:00:00+02:00"), "9.99");
}

TEST_F(PriceScheduleTest, PriorityThenNewestDecides) {
  // Between equal priorities the later created schedule wins, even when the clock has not moved
  // between the two creations.
  make(1, "5.00");
  clock_.advance_seconds(1);
  make(1, "6.00");
  EXPECT_EQ(resolve("2025-03-02T00:00:00Z"), "6.00");
  // Created at the same instant: the later one still wins.
  make(1, "7.00");
  EXPECT_EQ(resolve("2025-03-02T00:00:00Z"), "7.00");
  // A lower priority never beats a higher one, however new it is.
  make(0, "1.00");
  EXPECT_EQ(resolve("2025-03-02T00:00:00Z"), "7.00");
}

TEST_F(PriceScheduleTest, PassesOverSchedulesWithoutEntryInactiveOrWithAnEmptyWindow) {
  make(0, "4.00");
  // Passed over in turn: 9 has no entry, 8 is inactive, and 7's window starts after it ends, which
  // leaves priority 0 at 4.00.
  make(9, nullptr);
  auto off = make(8, "3.00");
  core::UpdatePriceSchedule deactivate;
  deactivate.is_active = false;
  repo_.update(off.id, deactivate);
  make(7, "2.00", ts("2025-07-01T00:00:00Z"), ts("2025-06-01T00:00:00Z"));
  EXPECT_EQ(resolve("2025-06-15T00:00:00Z"), "4.00");
  EXPECT_FALSE(repo_.resolve_price(base::Uuid::new_v4(), ts("2025-06-15T00:00:00Z")));
}

TEST_F(PriceScheduleTest, ACorruptPriceFailsInsteadOfFallingThrough) {
  make(0, "4.00");
  auto top = make(5, "1.00");
  // With the top schedule's stored price corrupted, resolve_price must fail with a database error
  // rather than fall back to the 4.00 below.
  exec("UPDATE price_schedule_entries SET price = 'cheap' WHERE price_schedule_id = '" +
       top.id.to_string() + "'");
  auto e = error_of([&] { repo_.resolve_price(product_, ts("2025-06-15T00:00:00Z")); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kDatabaseError);
}

TEST_F(PriceScheduleTest, EveryActiveScheduleIsConsidered) {
  // 500 higher-priority schedules without entries must not hide the one schedule that has a price.
  for (int i = 0; i < 500; ++i) make(10, nullptr);
  make(0, "42.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_schedules WHERE is_active = 1"), 501);
  EXPECT_EQ(resolve("2025-06-15T00:00:00Z"), "42.00");
}

TEST_F(PriceScheduleTest, SetEntryKeepsTheFirstCreatedAtAndNeedsTheSchedule) {
  auto s = make(0, nullptr);
  auto first = repo_.set_entry(s.id, product_, dec("1.10"));
  clock_.advance_seconds(5);
  auto second = repo_.set_entry(s.id, product_, dec("1.20"));
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(second.updated_at, clock_.now());
  EXPECT_EQ(repo_.list_entries(s.id).size(), 1u);
  // set_entry for a missing schedule fails on its foreign key, and deleting a schedule takes its
  // entries with it.
  EXPECT_EQ(error_text([&] { repo_.set_entry(base::Uuid::new_v4(), product_, dec("1")); }),
            "Validation error: FOREIGN KEY constraint failed");
  repo_.delete_schedule(s.id);
  EXPECT_FALSE(repo_.get(s.id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_schedule_entries"), 0);
}

TEST_F(PriceScheduleTest, UpdateAndList) {
  auto low = make(1, nullptr);
  auto high = make(5, nullptr);
  clock_.advance_seconds(2);
  core::UpdatePriceSchedule in;
  in.code = "SUMMER";
  in.starts_at = ts("2025-06-01T00:00:00Z");
  // An update sets only the fields given, so ends_at stays unset.
  auto u = repo_.update(low.id, in);
  EXPECT_EQ(u.code, "SUMMER");
  EXPECT_EQ(u.starts_at, ts("2025-06-01T00:00:00Z"));
  EXPECT_FALSE(u.ends_at);
  EXPECT_EQ(u.updated_at, clock_.now());
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), in); }), "Record not found");
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 2u);
  // List puts the higher priority first.
  EXPECT_EQ(all[0].id, high.id);
}

class PriceScheduleFileTest : public FileStoreTest {
 protected:
  PriceScheduleRepository repo_{db_.pool_handle(), clock_};
};

TEST_F(PriceScheduleFileTest, AFailingQueryIsAnErrorNotNone) {
  core::CreatePriceSchedule in;
  in.name = "S";
  auto s = repo_.create(in);
  const auto product = base::Uuid::new_v4();
  repo_.set_entry(s.id, product, dec("1"));
  // Renaming the entries table makes the query itself fail. That must surface as a database error
  // naming the missing table, not as no price.
  exec("ALTER TABLE price_schedule_entries RENAME TO price_schedule_entries_gone");
  auto e = error_of([&] { repo_.resolve_price(product, ts("2025-06-15T00:00:00Z")); });
  EXPECT_EQ(e.kind(), core::CommerceError::Kind::kDatabaseError);
  EXPECT_NE(e.text().find("no such table"), std::string::npos) << e.text();
}

}  // namespace
}  // namespace veltrane::db
