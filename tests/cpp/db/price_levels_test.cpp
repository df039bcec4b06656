/*
 * Checks the price level repository. A new level is active in USD and keeps its adjustment, and
 * codes are unique only as exact strings. Updates and lists are covered, as are the per-product
 * entries of a level. Entries go when their level is deleted and can't be set for a level that
 * doesn't exist.
 */
#include "db/repos/price_levels.h"

#include "b2b_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

class PriceLevelTest : public StoreTest {
 protected:
  PriceLevelRepository repo_{db_.pool_handle(), clock_};

  core::PriceLevel make(std::string code, std::string name = "Level") {
    core::CreatePriceLevel in;
    in.name = std::move(name);
    in.code = std::move(code);
    in.adjustment_type = core::PriceAdjustmentType::kPercentageDiscount;
    in.adjustment_value = dec("12.50");
    return repo_.create(in);
  }
};

TEST_F(PriceLevelTest, CreateStoresAnActiveLevelAndRefusesADuplicateCode) {
  auto l = make("GOLD");
  EXPECT_EQ(l.currency.text(), "USD");
  EXPECT_TRUE(l.is_active);
  EXPECT_EQ(l.adjustment_value.to_string(), "12.50");
  EXPECT_EQ(text("SELECT adjustment_type FROM price_levels"), "percentage_discount");
  // Codes compare exactly: a second "GOLD" is a conflict whose text names price_levels.code, while
  // "gold" is stored.
  auto dup = error_of([&] { make("GOLD"); });
  EXPECT_EQ(dup.kind(), core::CommerceError::Kind::kConflict);
  EXPECT_NE(dup.text().find("price_levels.code"), std::string::npos) << dup.text();
  make("gold");
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_levels"), 2);
}

TEST_F(PriceLevelTest, UpdateListAndDelete) {
  auto b = make("B", "Beta");
  auto a = make("A", "Alpha");
  core::UpdatePriceLevel off;
  off.is_active = false;
  // Moving the clock first makes updated_at differ from the creation time.
  clock_.advance_seconds(1);
  auto u = repo_.update(b.id, off);
  EXPECT_FALSE(u.is_active);
  EXPECT_EQ(u.code, "B");
  EXPECT_EQ(u.updated_at, clock_.now());
  EXPECT_EQ(error_text([&] { repo_.update(base::Uuid::new_v4(), off); }), "Record not found");
  // Alpha lists first although it was created after Beta.
  auto all = repo_.list({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, a.id);
  core::PriceLevelFilter inactive;
  inactive.is_active = false;
  ASSERT_EQ(repo_.list(inactive).size(), 1u);
  EXPECT_EQ(repo_.list(inactive)[0].id, b.id);

  repo_.set_entry(b.id, base::Uuid::new_v4(), dec("1"));
  // Deleting the level removes its entry too, and a second delete raises nothing.
  repo_.delete_level(b.id);
  repo_.delete_level(b.id);
  EXPECT_FALSE(repo_.get(b.id));
  EXPECT_TRUE(repo_.list_entries(b.id).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_level_entries"), 0);
}

TEST_F(PriceLevelTest, SetEntryTwiceKeepsTheFirstCreatedAt) {
  auto l = make("GOLD");
  const auto product = base::Uuid::new_v4();
  auto first = repo_.set_entry(l.id, product, dec("10.00"));
  clock_.advance_seconds(60);
  // A second set_entry for the same product replaces the price in place and keeps the first
  // created_at.
  auto second = repo_.set_entry(l.id, product, dec("8.5"));
  EXPECT_EQ(second.price.to_string(), "8.5");
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(second.updated_at, clock_.now());
  EXPECT_EQ(repo_.list_entries(l.id).size(), 1u);
  repo_.delete_entry(l.id, product);
  repo_.delete_entry(l.id, product);
  EXPECT_TRUE(repo_.list_entries(l.id).empty());
}

TEST_F(PriceLevelTest, AnEntryForAMissingLevelFailsAtCommit) {
  // A missing level shows up as a foreign key failure, and no entry row remains.
  EXPECT_EQ(error_text([&] { repo_.set_entry(base::Uuid::new_v4(), base::Uuid::new_v4(), dec("1")); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_level_entries"), 0);
}

}  // namespace
}  // namespace veltrane::db
