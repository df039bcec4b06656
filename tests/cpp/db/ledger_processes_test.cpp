// Several processes on one store file: ledger writes that must not lose or repeat a posting.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "db/repos/fixed_assets.h"
#include "db/repos/general_ledger.h"
#include "ledger_support.h"
#include "process_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Outcome codes that each worker returns; the expectations list them in ascending order, so kDone
// comes before kRefused.
constexpr int kDone = 0;
constexpr int kRefused = 1;  // the expected refusal
constexpr int kFault = 2;

// Each worker opens its own repository on the same store file, while the fixture's gl_ on db_ does
// set-up and checks. The single period spans 2000 to 2099 and is opened at once, so every entry
// date used here falls inside an open period, including a depreciation date taken from a clock.
class LedgerProcessesTest : public StoreFileTest {
 protected:
  LedgerProcessesTest() {
    gl_.emplace(db_->pool_handle());
    core::CreateGlPeriod p{"Open", 2025, 1, date("2000-01-01"), date("2099-12-31")};
    period_ = gl_->open_period(gl_->create_period(p).id).id;
  }
  ~LedgerProcessesTest() override {
    // Releases the repository in the destructor body, before the base fixture is torn down.
    gl_.reset();
  }

  // The account's name is its number; a currency is set only when one is given.
  base::Uuid account(const char* number, core::AccountType type,
                     std::optional<core::AccountSubType> sub = std::nullopt,
                     const char* currency = nullptr) {
    core::CreateGlAccount in;
    in.account_number = number;
    in.name = number;
    in.account_type = type;
    in.account_sub_type = sub;
    if (currency) in.currency = core::parse_currency_code(currency);
    return gl_->create_account(in).id;
  }

  std::optional<GeneralLedgerRepository> gl_;
  base::Uuid period_;
};

// Four workers each post twenty entries of 1.01 from cash, so cash must end at 80 × 1.01 = 80.80.
// Odd k credits sales and even k credits fees, ten of each per worker, so each revenue account
// ends at 40 × 1.01 = 40.40. A lost or repeated posting shows as a different total.
TEST_F(LedgerProcessesTest, ConcurrentPostingsKeepBalancesExact) {
  const auto cash = account("1010", core::AccountType::kAsset);
  const auto sales = account("4010", core::AccountType::kRevenue);
  const auto fees = account("4020", core::AccountType::kRevenue);
  auto codes = sorted_outcomes(4, [&](SqliteDatabase& db, int i) {
    GeneralLedgerRepository gl(db.pool_handle());
    for (int k = 0; k < 20; ++k) {
      core::CreateJournalEntry e;
      e.description = "p" + std::to_string(i);
      e.entry_date = date("2025-03-10");
      e.auto_post = true;
      e.lines = {debit(cash, "1.01"), credit(k % 2 ? sales : fees, "1.01")};
      // An entry returned without posted status counts as a fault rather than raising.
      if (gl.create_journal_entry(e).status != core::JournalEntryStatus::kPosted) return kFault;
    }
    return kDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kDone));
  EXPECT_EQ(gl_->get_account(cash)->current_balance.to_string(), "80.80");
  EXPECT_EQ(gl_->get_account(sales)->current_balance.to_string(), "40.40");
  EXPECT_EQ(gl_->get_account(fees)->current_balance.to_string(), "40.40");
  EXPECT_TRUE(gl_->trial_balance(date("2025-03-31")).is_balanced);
}

// Both workers close the same period: exactly one may succeed, and the other must be refused
// because the period is no longer open. Account 3100 is the retained earnings account, and the
// test expects one closing entry and sales brought from 10 back to 0.
TEST_F(LedgerProcessesTest, TwoClosesMakeOneClosingEntry) {
  const auto cash = account("1010", core::AccountType::kAsset);
  const auto sales = account("4010", core::AccountType::kRevenue);
  account("3100", core::AccountType::kEquity, core::AccountSubType::kRetainedEarnings);
  gl_->create_journal_entry(entry("2025-03-10", {debit(cash, "10"), credit(sales, "10")}, true));
  auto codes = sorted_outcomes(2, [&](SqliteDatabase& db, int) {
    GeneralLedgerRepository gl(db.pool_handle());
    try {
      gl.close_period_with_closing_entry(period_, "closer");
      return kDone;
    } catch (const core::CommerceError& e) {
      // Any other error, or this one with different text, is a fault.
      return e.text() == "Validation error: Period must be open to close" ? kRefused : kFault;
    }
  });
  EXPECT_EQ(codes, (std::vector<int>{kDone, kRefused}));
  core::JournalEntryFilter closing;
  closing.entry_type = core::JournalEntryType::kClosing;
  EXPECT_EQ(gl_->list_journal_entries(closing).size(), 1u);
  EXPECT_EQ(gl_->get_account(sales)->current_balance.to_string(), "0");
}

// 100 EUR bought with cash is revalued at 1.5 to 150.0. Both workers finish without error, yet
// only one adjusting entry may exist, so the second revaluation must book nothing more.
TEST_F(LedgerProcessesTest, TwoRevaluationsBookOneAdjustment) {
  const auto eur = account("1050", core::AccountType::kAsset, std::nullopt, "EUR");
  const auto cash = account("1010", core::AccountType::kAsset);
  account("7900", core::AccountType::kExpense, core::AccountSubType::kOtherExpense);
  gl_->create_journal_entry(entry("2025-03-10", {debit(eur, "100"), credit(cash, "100")}, true));
  {
    auto conn = get_pooled_connection(*db_);
    execute(*conn,
            "INSERT OR REPLACE INTO exchange_rates (id, base_currency, quote_currency, rate, "
            "rate_at) VALUES ('r', 'EUR', 'USD', '1.5', '2025-03-01T00:00:00Z')",
            {});
  }
  auto codes = sorted_outcomes(2, [&](SqliteDatabase& db, int) {
    GeneralLedgerRepository gl(db.pool_handle());
    gl.revalue_fx(date("2025-03-31"), core::Currency::kUsd);
    return kDone;
  });
  EXPECT_EQ(codes, std::vector<int>(2, kDone));
  EXPECT_EQ(gl_->get_account(eur)->current_balance.to_string(), "150.0");
  core::JournalEntryFilter adjusting;
  adjusting.entry_type = core::JournalEntryType::kAdjusting;
  EXPECT_EQ(gl_->list_journal_entries(adjusting).size(), 1u);
}

// The asset costs 1200 over 12 months. Three workers make four post_depreciation calls each,
// twelve in all. The test expects 12 entries, 1200 accumulated and a fully depreciated asset, so
// no month may be posted twice or skipped.
TEST_F(LedgerProcessesTest, ConcurrentDepreciationPostsEachPeriodOnce) {
  account("1500", core::AccountType::kAsset, core::AccountSubType::kAccumulatedDepreciation);
  account("6100", core::AccountType::kExpense, core::AccountSubType::kDepreciationExpense);
  gl_->initialize_chart_of_accounts();
  auto config = [&] {
    auto id = [&](const char* n) { return gl_->get_account_by_number(n)->id; };
    core::CreateAutoPostingConfig c;
    c.config_name = "auto";
    c.cash_account_id = id("1010");
    c.accounts_receivable_account_id = id("1100");
    c.inventory_account_id = id("1200");
    c.accounts_payable_account_id = id("2010");
    c.sales_revenue_account_id = id("4010");
    c.cogs_account_id = id("5010");
    c.auto_post_depreciation = true;
    return c;
  }();
  gl_->set_auto_posting_config(config);
  // Depreciation is posted on the clock's day, which the open period must hold whatever the day.
  const base::FixedClock clock(ts("2025-03-01T10:00:00Z"));
  FixedAssetRepository fa(db_->pool_handle(), clock);
  core::CreateFixedAsset in;
  in.name = "Press";
  in.acquisition_date = date("2024-01-01");
  in.acquisition_cost = dec("1200");
  in.useful_life_months = 12;
  in.in_service_date = date("2024-01-01");
  const auto asset = fa.create(in).id;
  fa.generate_schedule(asset);
  auto codes = sorted_outcomes(3, [&](SqliteDatabase& db, int) {
    FixedAssetRepository repo(db.pool_handle(), clock);
    for (int k = 0; k < 4; ++k) repo.post_depreciation(asset, 1);
    return kDone;
  });
  EXPECT_EQ(codes, std::vector<int>(3, kDone));
  auto after = fa.get(asset);
  EXPECT_EQ(after->accumulated_depreciation.to_string(), "1200");
  EXPECT_EQ(after->status, core::FixedAssetStatus::kFullyDepreciated);
  EXPECT_EQ(gl_->get_account_by_number("6100")->current_balance.to_string(), "1200");
  core::JournalEntryFilter depreciation;
  // Depreciation entries are found by their source document type.
  depreciation.source_document_type = "fixed_asset_depreciation";
  EXPECT_EQ(gl_->list_journal_entries(depreciation).size(), 12u);
}

}  // namespace
}  // namespace veltrane::db
