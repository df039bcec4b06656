/*
 * Tests the loyalty repository on a store with a settable clock: point adjustments with their
 * overflow and shortfall checks, tier lists written as compact JSON and parsed back, program
 * status reads and reward creation. The fixture's account_with enrolls an account and, when given
 * nonzero points, credits them through adjust, so each such account starts with one ledger row.
 * Failures are checked by the exact error text, and effects by counting rows with raw SQL.
 */
#include "db/repos/loyalty.h"

#include <cmath>
#include <limits>

#include "db/repos/rewards.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::LoyaltyTransactionType;

class LoyaltyTest : public StoreTest {
 protected:
  LoyaltyRepository repo_{db_.pool_handle(), clock_};

  core::LoyaltyAccount account_with(int64_t points) {
    auto a = repo_.enroll({base::Uuid::new_v4(), base::Uuid::new_v4()});
    // Zero skips the credit, so account_with(0) writes no ledger row.
    if (points != 0) adjust(a.id, points);
    // Re-reads the account so the returned balance and lifetime include the opening credit.
    return *repo_.get_account(a.id);
  }
  core::LoyaltyTransaction adjust(const base::Uuid& id, int64_t points,
                                  LoyaltyTransactionType type = LoyaltyTransactionType::kEarn) {
    core::AdjustLoyaltyPoints in;
    in.account_id = id;
    in.points = points;
    in.transaction_type = type;
    return repo_.adjust_points(in);
  }
  int64_t ledger_rows() { return count("SELECT COUNT(*) FROM loyalty_transactions"); }
};

TEST_F(LoyaltyTest, OverflowAndShortfallWriteNothing) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const auto one = account_with(1);
  const auto before = ledger_rows();
  // A balance of 1 plus the largest int64 cannot be held, so the adjustment is refused as an
  // overflow.
  EXPECT_EQ(error_text([&] { adjust(one.id, kMax); }),
            "Validation error: Points adjustment overflows");
  const auto ten = account_with(10);
  // A debit beyond the balance of 10 is refused as a shortfall, not reported as an overflow.
  EXPECT_EQ(error_text([&] { adjust(ten.id, kMin); }),
            "Validation error: Insufficient points balance");
  // The count was taken after the first account's credit, so the only new row is the second
  // account's credit; neither refused adjustment wrote a row.
  EXPECT_EQ(ledger_rows(), before + 1);  // only the second account's opening credit

  // A balance that fits while lifetime points would not.
  const auto spent = account_with(kMax - 5);
  // The balance drops to 0 while lifetime points stay at kMax - 5, so a later +10 fits the balance
  // but would push lifetime past kMax.
  adjust(spent.id, -(kMax - 5));
  EXPECT_EQ(error_text([&] { adjust(spent.id, 10); }),
            "Validation error: Points adjustment overflows");
  const auto now = *repo_.get_account(spent.id);
  EXPECT_EQ(now.points_balance, 0);
  EXPECT_EQ(now.lifetime_points, kMax - 5);
  // Two rows, the opening credit and the debit; the refused +10 wrote none.
  EXPECT_EQ(repo_.transactions(spent.id, {}).size(), 2u);
  EXPECT_EQ(error_text([&] { adjust(base::Uuid::new_v4(), 1); }), "Record not found");
}

TEST_F(LoyaltyTest, AdjustmentsMoveBalanceAndLifetime) {
  const auto a = account_with(100);
  clock_.advance_seconds(5);
  // A zero adjustment still writes a transaction and moves updated_at to the advanced clock.
  const auto zero = adjust(a.id, 0);
  EXPECT_EQ(zero.points, 0);
  auto after = *repo_.get_account(a.id);
  EXPECT_EQ(after.points_balance, 100);
  EXPECT_EQ(after.updated_at, clock_.now());
  // The sign, not the type, decides the direction: a redeem of +50 raises the balance to 150 and
  // an earn of -150 lowers it to 0, while lifetime counts only the gain, 100 + 50 = 150.
  adjust(a.id, 50, LoyaltyTransactionType::kRedeem);
  adjust(a.id, -150, LoyaltyTransactionType::kEarn);
  after = *repo_.get_account(a.id);
  EXPECT_EQ(after.points_balance, 0);
  EXPECT_EQ(after.lifetime_points, 150);
  EXPECT_EQ(after.tier, "bronze");
  // Four rows: the opening credit, the zero, the +50 and the -150.
  EXPECT_EQ(repo_.transactions(a.id, {}).size(), 4u);
  // An empty limit returns every row, a limit of 1 one row, and 0 none.
  EXPECT_EQ(repo_.transactions(a.id, 1).size(), 1u);
  EXPECT_TRUE(repo_.transactions(a.id, 0).empty());
}

TEST_F(LoyaltyTest, TierListIsStoredAsCompactJson) {
  core::CreateLoyaltyProgram in;
  in.name = "Club";
  // The second perk holds a quote, which must come out escaped in the stored JSON.
  in.tiers = {{"Gold", 100, 1.5, {"a", "b\"c"}}};
  const auto p = repo_.create_program(in);
  EXPECT_EQ(text("SELECT tiers FROM loyalty_programs"),
            R"([{"name":"Gold","min_points":100,"multiplier":1.5,"perks":["a","b\"c"]}])");
  ASSERT_EQ(p.tiers.size(), 1u);
  EXPECT_EQ(p.tiers[0], in.tiers[0]);

  in.tiers.clear();
  const auto empty = repo_.create_program(in);
  EXPECT_TRUE(empty.tiers.empty());
  // An empty tier list is stored as '[]', not NULL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM loyalty_programs WHERE tiers = '[]'"), 1);

  // A NaN multiplier is refused before anything is written, so the program count stays at 2.
  in.tiers = {{"Odd", 0, std::nan(""), {}}};
  EXPECT_EQ(error_text([&] { repo_.create_program(in); }),
            "Validation error: Tier multiplier must be a finite number");
  EXPECT_EQ(count("SELECT COUNT(*) FROM loyalty_programs"), 2);
}

TEST_F(LoyaltyTest, UnreadableTierListsReadAsEmpty) {
  // A NULL column, non-JSON, a null, negative or missing field, a repeated key and trailing text
  // all read as an empty list rather than an error.
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "not json",
      R"([{"name":"G","min_points":1,"multiplier":null,"perks":[]}])",
      R"([{"name":"G","min_points":-1,"multiplier":1,"perks":[]}])",
      R"([{"name":"G","min_points":1,"perks":[]}])",
      R"([{"name":"G","name":"H","min_points":1,"multiplier":1,"perks":[]}])",
      R"([]  x)",
  };
  for (const auto& c : cases) EXPECT_TRUE(parse_loyalty_tiers(c).empty()) << c.value_or("NULL");
  // Key order does not matter and the unknown "extra" key is ignored.
  const auto tiers = parse_loyalty_tiers(
      R"([{"perks":["x"],"extra":{},"multiplier":2,"min_points":3,"name":"S"}])");
  ASSERT_EQ(tiers.size(), 1u);
  EXPECT_EQ(tiers[0], (core::LoyaltyTier{"S", 3, 2.0, {"x"}}));
}

TEST_F(LoyaltyTest, ProgramStatusReadIgnoresCase) {
  repo_.create_program({"P", std::nullopt, 2, {}});
  // Upper-case stored text still reads as kPaused; an unknown value makes the whole list call
  // fail.
  exec("UPDATE loyalty_programs SET status = 'PAUSED'");
  EXPECT_EQ(repo_.list_programs()[0].status, core::LoyaltyProgramStatus::kPaused);
  exec("UPDATE loyalty_programs SET status = 'gone'");
  EXPECT_EQ(error_text([&] { repo_.list_programs(); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::loyalty::LoyaltyProgramStatus for loyalty_program.status: "
            "'gone' - Matching variant not found");
}

TEST_F(LoyaltyTest, RewardsAreStoredActive) {
  RewardRepository rewards(db_.pool_handle(), clock_);
  core::CreateReward in;
  in.program_id = base::Uuid::new_v4();
  in.name = "Ten off";
  in.points_cost = 500;
  in.value = dec("10.00");
  const auto r = rewards.create(in);
  EXPECT_TRUE(r.is_active);
  EXPECT_EQ(r.value->to_string(), "10.00");
  EXPECT_EQ(r.created_at, r.updated_at);
  core::RewardFilter inactive;
  inactive.is_active = false;
  // A new reward is active, so filtering for inactive ones finds nothing.
  EXPECT_TRUE(rewards.list(inactive).empty());
  rewards.remove(r.id);
  // A second removal of the same reward does not throw.
  rewards.remove(r.id);
  EXPECT_FALSE(rewards.get(r.id));
}

}  // namespace
}  // namespace veltrane::db
