// Several processes on one store file: balances of gift cards, store credits and loyalty
// accounts are never spent twice, and a subscription is paused once.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "db/repos/gift_cards.h"
#include "db/repos/loyalty.h"
#include "db/repos/store_credits.h"
#include "db/repos/subscriptions.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Exit codes that worker processes return. kRefused is used only by the pause test, where one
// worker is expected to lose the race.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kFault = 2;
// Number of worker processes in the spending tests. successes() reads exactly this many per-worker
// files, named worker0 to worker3.
constexpr int kWorkers = 4;

// Declared ahead so the fixture can take it in expect_never_spent_twice before its fields are
// defined below.
struct MoneyBalance;

class EngagementProcessesTest : public StoreFileTest {
 protected:
  // Workers spend from `balance` at once: no amount is spent twice, the ledger and the balance
  // agree step by step, and the balance never goes below zero.
  void expect_never_spent_twice(const MoneyBalance& balance);

  // Each worker spends random amounts for a bounded time and writes "<ledger id> <amount>" for
  // every success to its own file. `spend` gives the ledger id, or throws a CommerceError.
  std::vector<int> spend_concurrently(
      const std::function<std::string(SqliteDatabase&, const std::string& amount)>& spend,
      const std::function<std::string(std::mt19937&)>& amount,
      const std::set<std::string>& refusals) {
    // Each worker runs in its own process with its own SqliteDatabase on the shared store file.
    // The returned codes are compared with a vector of kDone, so any fault or crash fails the
    // test.
    return in_processes(kWorkers, [&](SqliteDatabase& db, int worker) {
      // The seed differs per worker, so workers draw different amounts, yet each run repeats them.
      // Worker 0 seeds with 1 and worker 1 with 7920.
      std::mt19937 rng(static_cast<unsigned>(worker) * 7919u + 1u);
      std::ofstream out(dir_ + "/worker" + std::to_string(worker));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      // The loop stops after 150 attempts or 1.5 seconds, whichever comes first, so a slow store
      // cannot stall the test.
      for (int k = 0; k < 150 && std::chrono::steady_clock::now() < until; ++k) {
        const std::string a = amount(rng);
        try {
          // A line is written only after spend returns, so a refused spend leaves nothing in the
          // file for successes() to count.
          out << spend(db, a) << ' ' << a << '\n';
        } catch (const core::CommerceError& e) {
          // An error whose text is not listed in refusals ends the worker at once with kFault.
          if (!refusals.count(e.text())) return kFault;
        }
      }
      out.flush();
      // Checking the stream after the flush catches a failed write. A lost write would drop
      // successes and skew the sums checked later.
      return out ? kDone : kFault;
    });
  }

  // Ledger id -> amount, over every worker's successes.
  std::map<std::string, std::string> successes() {
    // Runs after every worker has exited. A failed emplace means two successes reported the same
    // ledger id.
    std::map<std::string, std::string> all;
    for (int w = 0; w < kWorkers; ++w) {
      std::ifstream in(dir_ + "/worker" + std::to_string(w));
      std::string id, amount;
      while (in >> id >> amount) EXPECT_TRUE(all.emplace(id, amount).second) << id;
    }
    return all;
  }
};

// Turns a random 1 to 700 cents into a two-place amount, padding the cents: 5 gives "0.05" and 345
// gives "3.45".
std::string money(std::mt19937& rng) {
  const int cents = std::uniform_int_distribution<int>(1, 700)(rng);
  return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
         std::to_string(cents % 100);
}

// A money balance that workers spend from, with the ledger its spendings leave.
struct MoneyBalance {
  // Starting balance as text, parsed with dec both when the store row is created and when the
  // totals are checked.
  const char* initial;
  // Spends `amount` from the balance; gives the ledger id or throws a CommerceError.
  std::function<std::string(SqliteDatabase&, const std::string& amount)> spend;
  // Read once after all workers finish, to compare with the replayed ledger.
  std::function<base::Decimal()> current;
  // Exact error texts that count as an expected refusal rather than a fault.
  std::set<std::string> refusals;
  // id, amount and balance_after of each spending, oldest first.
  const char* ledger;
  // Whether the ledger writes a spending as a negative amount.
  bool negative_amounts;
};

void EngagementProcessesTest::expect_never_spent_twice(const MoneyBalance& balance) {
  const auto codes = spend_concurrently(balance.spend, money, balance.refusals);
  EXPECT_EQ(codes, std::vector<int>(kWorkers, kDone));
  const auto won = successes();
  // More than one success shows the workers really competed, not that one spent alone.
  EXPECT_GT(won.size(), 1u);
  base::Decimal spent;
  for (const auto& [txn, amount] : won) spent += dec(amount.c_str());
  const base::Decimal initial = dec(balance.initial);
  const base::Decimal current = balance.current();
  EXPECT_FALSE(current.is_negative());
  // What left the balance must equal the sum of reported successes, so no spend was lost or
  // applied twice.
  EXPECT_EQ(initial - current, spent);

  auto conn = get_pooled_connection(*db_);
  auto st = conn->prepare(balance.ledger);
  // Replays the ledger in rowid order from the initial balance. Each row's balance_after must
  // match the replayed value.
  base::Decimal running = initial;
  size_t rows = 0;
  while (st.step()) {
    ++rows;
    // Every ledger row must be a spend that some worker reported as a success.
    EXPECT_EQ(won.count(std::string(st.column_text(0))), 1u);
    const base::Decimal amount = dec(std::string(st.column_text(1)).c_str());
    // Store credit writes a spend as a negative amount and is added; gift cards write it positive
    // and it is subtracted. For example, 100.00 and a row of 3.45 give 96.55 either way.
    if (balance.negative_amounts) {
      running += amount;
    } else {
      running -= amount;
    }
    EXPECT_EQ(dec(std::string(st.column_text(2)).c_str()), running);
  }
  // Equal counts plus the per-row check make the ledger and the reported successes the same set.
  EXPECT_EQ(rows, won.size());
  EXPECT_EQ(running, current);
}

TEST_F(EngagementProcessesTest, GiftCardChargesNeverSpendTwice) {
  GiftCardRepository cards(db_->pool_handle());
  const char* const initial = "100.00";
  core::CreateGiftCard in;
  in.initial_balance = dec(initial);
  const auto id = cards.create(in).id;
  expect_never_spent_twice(
      {initial,
       [&](SqliteDatabase& db, const std::string& a) {
         // Each worker builds its repository from its own process's database, never from the
         // fixture's.
         return GiftCardRepository(db.pool_handle()).charge(id, dec(a.c_str()), {}).id.to_string();
       },
       [&] { return cards.get(id)->current_balance; },
       {"Validation error: Insufficient gift card balance",
        "Validation error: Gift card is not active"},
       "SELECT id, amount, balance_after FROM gift_card_transactions ORDER BY rowid", false});
}

TEST_F(EngagementProcessesTest, StoreCreditApplicationsNeverSpendTwice) {
  StoreCreditRepository credits(db_->pool_handle());
  core::CreateStoreCredit in;
  in.customer_id = base::Uuid::new_v4();
  const char* const initial = "80.00";
  in.amount = dec(initial);
  const auto id = credits.create(in).id;
  expect_never_spent_twice(
      {initial,
       [&](SqliteDatabase& db, const std::string& a) {
         return StoreCreditRepository(db.pool_handle())
             .apply(id, dec(a.c_str()), {})
             .id.to_string();
       },
       [&] { return credits.get(id)->current_balance; },
       {"Validation error: Insufficient store credit balance",
        "Validation error: Store credit is not active"},
       "SELECT id, amount, balance_after FROM store_credit_transactions "
       "WHERE transaction_type = 'apply' ORDER BY rowid",
       true});
}

// The account earns 1000 points. Workers then redeem 1 to 60 points at a time as negative
// adjustments.
TEST_F(EngagementProcessesTest, PointRedemptionsNeverSpendTwice) {
  LoyaltyRepository loyalty(db_->pool_handle());
  const auto account = loyalty.enroll({base::Uuid::new_v4(), base::Uuid::new_v4()}).id;
  loyalty.adjust_points({account, 1000, core::LoyaltyTransactionType::kEarn, {}, {}});
  const auto codes = spend_concurrently(
      [&](SqliteDatabase& db, const std::string& a) {
        core::AdjustLoyaltyPoints redeem{
            account, -std::stoll(a), core::LoyaltyTransactionType::kRedeem, {}, {}};
        return LoyaltyRepository(db.pool_handle()).adjust_points(redeem).id.to_string();
      },
      [](std::mt19937& rng) {
        return std::to_string(std::uniform_int_distribution<int>(1, 60)(rng));
      },
      {"Validation error: Insufficient points balance"});
  EXPECT_EQ(codes, std::vector<int>(kWorkers, kDone));
  const auto won = successes();
  EXPECT_GT(won.size(), 1u);
  int64_t spent = 0;
  for (const auto& [txn, points] : won) spent += std::stoll(points);
  const auto after = *loyalty.get_account(account);
  EXPECT_GE(after.points_balance, 0);
  EXPECT_EQ(1000 - after.points_balance, spent);
  // Lifetime points stay at 1000, so redemptions reduce only the current balance.
  EXPECT_EQ(after.lifetime_points, 1000);
  for (const auto& t : loyalty.transactions(account, {})) {
    if (t.transaction_type == core::LoyaltyTransactionType::kRedeem) {
      EXPECT_EQ(won.count(t.id.to_string()), 1u);
    }
  }
  // The account holds one earn row plus one row per successful redemption.
  EXPECT_EQ(loyalty.transactions(account, {}).size(), won.size() + 1);
}

TEST_F(EngagementProcessesTest, OnePauseWins) {
  SubscriptionRepository subs(db_->pool_handle());
  const auto customer = base::Uuid::new_v4();
  {
    auto conn = get_pooled_connection(*db_);
    execute(
        *conn,
        "INSERT INTO customers (id, email, first_name, last_name) VALUES (?, 'a@b.c', 'A', 'B')",
        {customer.to_string()});
  }
  core::CreateSubscription in;
  in.customer_id = customer;
  in.plan_id = subs.get_plan_by_code("MONTHLY-COFFEE")->id;
  const auto id = subs.create(in).id;
  // Two processes pause the same active subscription. Exactly one may succeed, and the other must
  // get the paused-status refusal.
  const auto codes = in_processes(2, [&](SqliteDatabase& db, int) {
    try {
      SubscriptionRepository(db.pool_handle()).pause(id, {});
      return kDone;
    } catch (const core::CommerceError& e) {
      return e.text() == "Validation error: Cannot pause subscription in paused status" ? kRefused
                                                                                        : kFault;
    }
  });
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kDone), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kRefused), 1);
  int paused = 0;
  // The losing pause must not have left a second paused event behind.
  for (const auto& e : subs.list_events(id)) {
    paused += e.event_type == core::SubscriptionEventType::kPaused ? 1 : 0;
  }
  EXPECT_EQ(paused, 1);
}

}  // namespace
}  // namespace veltrane::db
