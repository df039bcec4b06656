/*
 * Tests the fixed asset repository and the core depreciation functions. It covers input checks on
 * create and update, status transitions, schedule generation, posting depreciation by period count
 * or by due date, and ledger entries when auto-posting is on. Helpers build a forklift acquired on
 * 10 January 2025 with a chosen cost, salvage, life and method. in_service also sets a 15 January
 * in-service date and generates the schedule that posting draws from. enable_auto_post adds
 * accumulated depreciation account 1500 and expense account 6100 and turns auto-posting on, so
 * each later posting also writes a journal entry. Two plain tests check the due-period function
 * and, over random assets, that schedules sum to the depreciable amount.
 */
#include "db/repos/fixed_assets.h"

#include <random>
#include <tuple>

#include "form_match.h"
#include "ledger_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::DepreciationMethod;
using core::FixedAssetStatus;

// The default method, which the schedule cases show splitting the amount evenly per month.
DepreciationMethod straight() {
  return {};
}
DepreciationMethod declining(const char* rate) {
  return {DepreciationMethod::Kind::kDecliningBalance, dec(rate)};
}
// Units of production carries no rate.
DepreciationMethod units() {
  return {DepreciationMethod::Kind::kUnitsOfProduction, {}};
}

core::CreateFixedAsset asset_input(const char* cost, const char* salvage, uint32_t months,
                                   DepreciationMethod method = straight()) {
  core::CreateFixedAsset in;
  in.name = "Forklift";
  in.category = core::FixedAssetCategory::kMachinery;
  in.acquisition_date = date("2025-01-10");
  in.acquisition_cost = dec(cost);
  in.salvage_value = dec(salvage);
  in.useful_life_months = months;
  in.depreciation_method = method;
  return in;
}

// Joins entry amounts with spaces, keeping each decimal's own scale, e.g. "500.0 250.00 150.00".
std::string amounts(const std::vector<core::DepreciationEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += (out.empty() ? "" : " ") + e.amount.to_string();
  return out;
}

class FixedAssetsTest : public LedgerTest {
 protected:
  FixedAssetRepository fa_{db_.pool_handle(), clock_};

  // The schedule is generated here because posting only draws from scheduled entries.
  core::FixedAsset in_service(const char* cost, const char* salvage, uint32_t months) {
    auto in = asset_input(cost, salvage, months);
    in.in_service_date = date("2025-01-15");
    auto a = fa_.create(in);
    fa_.generate_schedule(a.id);
    return a;
  }
  void enable_auto_post() {
    repo_.initialize_chart_of_accounts();
    account("1500", core::AccountType::kAsset, core::AccountSubType::kAccumulatedDepreciation);
    account("6100", core::AccountType::kExpense, core::AccountSubType::kDepreciationExpense);
    auto c = config("depreciation");
    c.auto_post_depreciation = true;
    repo_.set_auto_posting_config(c);
  }
};

TEST_F(FixedAssetsTest, CreateChecksInOrderAndWritesNothingOnFailure) {
  struct Case {
    const char* name;
    const char* cost;
    const char* salvage;
    uint32_t months;
    DepreciationMethod method;
    const char* text;
  };
  // Each case breaks every check after the expected one too. The first breaks name, cost, salvage
  // and months yet reports name, so the checks run in a fixed order and stop at the first failure.
  const Case cases[] = {
      {"  ", "0", "-1", 0, straight(), "Invalid input: name - cannot be empty"},
      {"A", "0", "0", 12, straight(), "Invalid input: acquisition_cost - must be positive"},
      {"A", "100", "-1", 0, straight(), "Invalid input: salvage_value - cannot be negative"},
      {"A", "100", "100.01", 12, straight(),
       "Invalid input: salvage_value - must not exceed acquisition_cost"},
      {"A", "100", "0", 0, straight(), "Invalid input: useful_life_months - must be positive"},
      {"A", "100", "0", 12, declining("1"),
       "Invalid input: depreciation_method.rate - must be between 0 and 1 exclusive"},
      {"A", "100", "0", 12, declining("0"),
       "Invalid input: depreciation_method.rate - must be between 0 and 1 exclusive"},
  };
  for (const Case& c : cases) {
    auto in = asset_input(c.cost, c.salvage, c.months, c.method);
    in.name = c.name;
    EXPECT_EQ(error_text([&] { fa_.create(in); }), c.text);
  }
  // None of the refused creates left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets"), 0);
}

TEST_F(FixedAssetsTest, CreateStoresDefaultsAndTheMethodForm) {
  // Salvage equal to cost is accepted at create, and the name keeps its surrounding spaces.
  auto in = asset_input("1000", "1000", 12, declining("0.250"));
  in.name = " Press ";
  auto a = fa_.create(in);
  // Asset numbers are "FA-", 17 digits, "-" and 8 lowercase hex digits.
  EXPECT_TRUE(matches_form(a.asset_number, "^FA-\\d{17}-[0-9a-f]{8}$"));
  EXPECT_EQ(a.name, " Press ");
  EXPECT_EQ(a.status, FixedAssetStatus::kDraft);
  EXPECT_EQ(std::string(a.currency.text()), "USD");
  EXPECT_EQ(a.accumulated_depreciation.to_string(), "0");
  EXPECT_FALSE(a.disposal);
  // The rate is stored as text and keeps its written scale, "0.250" rather than "0.25".
  EXPECT_EQ(text("SELECT depreciation_method FROM fixed_assets"),
            R"({"method":"declining_balance","rate":"0.250"})");
  EXPECT_EQ(a.depreciation_method, declining("0.250"));
  // Salvage equal to cost leaves nothing to depreciate, and a schedule is refused. The schedule
  // cases show that draft and declining assets otherwise get one.
  EXPECT_EQ(error_text([&] { fa_.generate_schedule(a.id); }),
            "Validation error: cannot generate a time-based depreciation schedule for this asset");

  // With an in-service date the asset starts in service, and a supplied asset_number is used even
  // though another asset already has it.
  in.in_service_date = date("2025-02-01");
  in.asset_number = a.asset_number;
  auto b = fa_.create(in);
  EXPECT_EQ(b.status, FixedAssetStatus::kInService);
  EXPECT_EQ(b.asset_number, a.asset_number);
}

TEST_F(FixedAssetsTest, TransitionsAndDisposal) {
  auto draft = fa_.create(asset_input("1000.00", "0", 10));
  // A draft asset can be neither disposed of nor written off.
  EXPECT_EQ(error_text([&] { fa_.dispose(draft.id, date("2025-03-01"), dec("1"), {}); }),
            "Conflict: fixed asset cannot transition from draft to disposed");
  EXPECT_EQ(error_text([&] { fa_.write_off(draft.id, date("2025-03-01"), {}); }),
            "Conflict: fixed asset cannot transition from draft to written_off");
  auto placed = fa_.place_in_service(draft.id, date("2025-02-01"));
  EXPECT_EQ(placed.status, FixedAssetStatus::kInService);
  EXPECT_EQ(placed.in_service_date, date("2025-02-01"));
  EXPECT_EQ(error_text([&] { fa_.place_in_service(draft.id, date("2025-02-01")); }),
            "Conflict: fixed asset cannot transition from in_service to in_service");

  fa_.generate_schedule(draft.id);
  fa_.post_depreciation(draft.id, 4);  // 400 of 1000
  EXPECT_EQ(error_text([&] { fa_.dispose(draft.id, date("2025-03-01"), dec("-1"), {}); }),
            "Validation error: proceeds must be non-negative");
  auto written = fa_.write_off(draft.id, date("2025-06-30"), std::string("flood"));
  ASSERT_TRUE(written.disposal);
  EXPECT_EQ(written.status, FixedAssetStatus::kWrittenOff);
  EXPECT_EQ(written.disposal->proceeds.to_string(), "0");
  // A write-off has no proceeds, so the loss is the whole book value: 1000 - 400 = 600.
  EXPECT_EQ(written.disposal->book_value_at_disposal.to_string(), "600.00");
  EXPECT_EQ(written.disposal->gain_loss.to_string(), "-600.00");
  EXPECT_EQ(written.disposal->notes, "flood");
  EXPECT_EQ(written.accumulated_depreciation.to_string(), "400.00");
  EXPECT_EQ(error_text([&] { fa_.update(draft.id, {}); }),
            "Conflict: disposed or written-off assets cannot be updated");
  EXPECT_EQ(error_text([&] { fa_.dispose(draft.id, date("2025-07-01"), dec("1"), {}); }),
            "Conflict: fixed asset cannot transition from written_off to disposed");

  // Nothing was posted on the 500 asset, so selling it for 700 gains 200.
  auto sold = fa_.dispose(in_service("500", "0", 5).id, date("2025-04-01"), dec("700"), {});
  EXPECT_EQ(sold.status, FixedAssetStatus::kDisposed);
  EXPECT_EQ(sold.disposal->gain_loss.to_string(), "200");
  EXPECT_EQ(error_text([&] { fa_.place_in_service(base::Uuid::new_v4(), date("2025-01-01")); }),
            "Record not found");
}

TEST_F(FixedAssetsTest, UpdateMergesAndChecks) {
  auto a = fa_.create(asset_input("1000", "0", 10));
  core::UpdateFixedAsset bad;
  bad.name = " ";
  // Both the name and the life are invalid, and the name is reported.
  bad.useful_life_months = 0;
  EXPECT_EQ(error_text([&] { fa_.update(a.id, bad); }),
            "Invalid input: name - cannot be empty if provided");
  core::UpdateFixedAsset up;
  // Update skips the salvage-against-cost check that create enforces.
  up.salvage_value = dec("2000");  // above cost is accepted
  up.description = "yard";
  clock_.advance_seconds(60);
  auto updated = fa_.update(a.id, up);
  EXPECT_EQ(updated.salvage_value.to_string(), "2000");
  EXPECT_EQ(updated.description, "yard");
  EXPECT_EQ(updated.name, "Forklift");
  EXPECT_GT(updated.updated_at, a.updated_at);
  EXPECT_EQ(error_text([&] { fa_.update(base::Uuid::new_v4(), up); }), "Record not found");
}

TEST_F(FixedAssetsTest, ListFiltersSearchesLiterallyAndPagesByCursor) {
  auto in = asset_input("10", "0", 1);
  in.name = "Sign 50% off";
  auto a = fa_.create(in);
  clock_.advance_seconds(1);
  in.name = "Sign 500 units";
  auto b = fa_.create(in);
  clock_.advance_seconds(1);
  in.name = "Van";
  in.category = core::FixedAssetCategory::kVehicle;
  auto c = fa_.create(in);
  core::FixedAssetFilter f;
  // "50%" is matched literally, not as a wildcard, so "Sign 500 units" is not found.
  f.search = "50%";
  auto found = fa_.list(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, a.id);
  auto all = fa_.list({});
  ASSERT_EQ(all.size(), 3u);
  // Lists are newest first by created_at, which the clock advances set apart.
  EXPECT_EQ(all[0].id, c.id);
  core::FixedAssetFilter after;
  // The cursor is c's (created_at, id), so the page is the two older assets, b then a. The offset
  // of 5 would skip both, so it does not apply when a cursor is set.
  after.cursor = core::ListCursor{text("SELECT created_at FROM fixed_assets WHERE id = '" +
                                       c.id.to_string() + "'"),
                                  c.id.to_string()};
  after.offset = 5;
  auto page = fa_.list(after);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, b.id);
  core::FixedAssetFilter vehicles;
  vehicles.category = core::FixedAssetCategory::kVehicle;
  EXPECT_EQ(fa_.list(vehicles).size(), 1u);
}

TEST_F(FixedAssetsTest, Schedules) {
  struct Case {
    const char* cost;
    const char* salvage;
    uint32_t months;
    DepreciationMethod method;
    const char* amounts;
  };
  const Case cases[] = {
      {"1000.00", "0", 3, straight(), "333.33 333.33 333.34"},
      {"1000", "100", 3, declining("0.5"), "500.0 250.00 150.00"},
      {"0.10", "0", 6, straight(), "0.02 0.02 0.02 0.02 0.02 0.00"},
      {"0.25", "0", 2, declining("0.5"), "0.12 0.13"},
      {"0.27", "0", 2, declining("0.5"), "0.14 0.13"},
      {"750", "0", 1, units(), "750"},
  };
  for (const Case& c : cases) {
    auto a = fa_.create(asset_input(c.cost, c.salvage, c.months, c.method));
    auto s = fa_.generate_schedule(a.id);
    EXPECT_EQ(amounts(s.entries), c.amounts) << c.cost;
    // Every schedule totals the depreciable amount and ends at the salvage value.
    EXPECT_EQ(s.total_depreciation, a.depreciable_amount());
    EXPECT_EQ(s.entries.back().book_value, a.salvage_value);
    EXPECT_EQ(amounts(fa_.get_schedule(a.id)->entries), c.amounts);
  }
  // Units of production gets a schedule over one month but is refused over two, and then no
  // schedule is stored.
  auto many = fa_.create(asset_input("900", "0", 2, units()));
  EXPECT_EQ(error_text([&] { fa_.generate_schedule(many.id); }),
            "Validation error: cannot generate a time-based depreciation schedule for this asset");
  EXPECT_FALSE(fa_.get_schedule(many.id));
  EXPECT_FALSE(fa_.get_schedule(base::Uuid::new_v4()));

  // Regenerating replaces the schedule until something is posted.
  auto a = in_service("1200", "0", 12);
  fa_.update(a.id, [] {
    core::UpdateFixedAsset u;
    u.useful_life_months = 6;
    return u;
  }());
  // Regeneration replaces the rows, so only the new 6 remain, not 12 plus 6.
  EXPECT_EQ(fa_.generate_schedule(a.id).entries.size(), 6u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_asset_depreciation_entries WHERE asset_id = '" +
                  a.id.to_string() + "'"),
            6);
  fa_.post_depreciation(a.id, 1);
  EXPECT_EQ(error_text([&] { fa_.generate_schedule(a.id); }),
            "Conflict: cannot regenerate a schedule with posted depreciation entries");
}

TEST_F(FixedAssetsTest, PostingAdvancesToFullyDepreciated) {
  // The period count is checked before the lookup, so even an unknown id gets this error.
  EXPECT_EQ(error_text([&] { fa_.post_depreciation(base::Uuid::new_v4(), 0); }),
            "Validation error: periods must be positive");
  // In service but with no generated schedule, so nothing is available to post.
  auto bare = fa_.create([] {
    auto in = asset_input("100", "0", 2);
    in.in_service_date = date("2025-01-01");
    return in;
  }());
  EXPECT_EQ(error_text([&] { fa_.post_depreciation(bare.id, 1); }),
            "Conflict: no scheduled depreciation entries remain to post");

  auto a = in_service("1000.00", "100.00", 3);
  // (1000 - 100) / 3 = 300 per period.
  EXPECT_EQ(fa_.post_depreciation(a.id, 1).asset.accumulated_depreciation.to_string(), "300.00");
  // Asking for 3 with 2 left posts only 2, or 600. That reaches 900, and the asset becomes fully
  // depreciated at book value 100.
  auto [done, entries, amount] = fa_.post_depreciation(a.id, 3);
  EXPECT_EQ(entries, 2u);  // only two were left
  EXPECT_EQ(amount.to_string(), "600.00");
  EXPECT_EQ(done.accumulated_depreciation.to_string(), "900.00");
  EXPECT_EQ(done.status, FixedAssetStatus::kFullyDepreciated);
  EXPECT_EQ(done.book_value().to_string(), "100.00");
  // A fully depreciated asset is no longer in service, so further posting is refused.
  EXPECT_EQ(error_text([&] { fa_.post_depreciation(a.id, 1); }),
            "Conflict: depreciation can only be posted for in-service assets");
  EXPECT_EQ(fa_.get_schedule(a.id)->total_depreciation.to_string(), "900.00");
  // Without auto-posting nothing reaches the ledger.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
}

// Period n is due n months after the in-service day, clamped to the month's last day. From 31
// January, period 2 is due 28 February 2025 but 29 February 2024, and period 3 is due 31 March. A
// date before service gives 0.
TEST(DepreciationDueDates, LastPeriodDueClampsTheDayToTheMonth) {
  struct Case {
    const char* in_service;
    const char* through;
    uint32_t last;
  };
  const Case cases[] = {
      {"2025-01-31", "2025-01-30", 0}, {"2025-01-31", "2025-01-31", 1},
      {"2025-01-31", "2025-02-27", 1}, {"2025-01-31", "2025-02-28", 2},
      {"2024-01-31", "2024-02-28", 1}, {"2024-01-31", "2024-02-29", 2},
      {"2025-01-31", "2025-03-30", 2}, {"2025-01-31", "2025-03-31", 3},
      {"2025-01-15", "2026-01-14", 12}, {"2025-01-15", "2026-01-15", 13},
      {"2025-03-01", "2024-12-31", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::last_depreciation_period_due(date(c.in_service), date(c.through)), c.last)
        << c.in_service << " through " << c.through;
  }
}

TEST_F(FixedAssetsTest, DuePostingPostsWhatIsDueOnceWithItsLedgerEntry) {
  enable_auto_post();
  auto a = in_service("1200", "0", 12);  // in service on 15 January
  // 14 January is before the 15 January in-service date, so nothing is due.
  auto nothing = fa_.post_due_depreciation(a.id, date("2025-01-14"));
  EXPECT_EQ((std::tuple{nothing.entries, nothing.amount.to_string(),
                        nothing.asset.accumulated_depreciation.to_string()}),
            (std::tuple{0u, std::string("0"), std::string("0")}));
  // Through 15 March, periods due on 15 January, 15 February and 15 March are posted at 100 each.
  auto due = fa_.post_due_depreciation(a.id, date("2025-03-15"));
  EXPECT_EQ((std::tuple{due.entries, due.amount.to_string(),
                        due.asset.accumulated_depreciation.to_string()}),
            (std::tuple{3u, std::string("300"), std::string("300")}));
  // A repeat finds nothing due any more: no entry, no error.
  EXPECT_EQ(fa_.post_due_depreciation(a.id, date("2025-03-15")).entries, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_asset_depreciation_entries WHERE status = "
                  "'posted'"),
            3);
  auto entries = repo_.list_journal_entries({});
  ASSERT_EQ(entries.size(), 1u);
  // The three periods become one journal entry. Account 1500 shows -300 as a credit.
  EXPECT_EQ(entries[0].description, "Depreciation " + a.asset_number + " periods 1-3");
  EXPECT_EQ(balance(repo_.get_account_by_number("1500")->id), "-300");

  // The remaining 9 periods finish the asset, and a repeat posts nothing.
  auto rest = fa_.post_due_depreciation(a.id, date("2030-01-01"));
  EXPECT_EQ((std::tuple{rest.entries, rest.amount.to_string(), rest.asset.status}),
            (std::tuple{9u, std::string("900"), FixedAssetStatus::kFullyDepreciated}));
  EXPECT_EQ(fa_.post_due_depreciation(a.id, date("2030-01-01")).entries, 0u);
  // Expense over both entries reaches the whole 1200 cost.
  EXPECT_EQ(balance(repo_.get_account_by_number("6100")->id), "1200");

  // Entries due on an asset that has left service are refused as a direct posting is.
  auto gone = in_service("600", "0", 6);
  // Once written off, due entries are refused. Through 14 January nothing is due, so it returns 0
  // without error, as does a draft.
  fa_.write_off(gone.id, date("2025-02-01"), {});
  EXPECT_EQ(error_text([&] { fa_.post_due_depreciation(gone.id, date("2025-03-15")); }),
            "Conflict: depreciation can only be posted for in-service assets");
  EXPECT_EQ(fa_.post_due_depreciation(gone.id, date("2025-01-14")).entries, 0u);
  auto draft = fa_.create(asset_input("600", "0", 6));
  EXPECT_EQ(fa_.post_due_depreciation(draft.id, date("2030-01-01")).entries, 0u);
  EXPECT_EQ(
      error_text([&] { fa_.post_due_depreciation(base::Uuid::new_v4(), date("2030-01-01")); }),
      "Record not found");
}

TEST_F(FixedAssetsTest, AutoPostingWritesOneEntryPerCall) {
  enable_auto_post();
  auto a = in_service("1200", "0", 12);
  fa_.post_depreciation(a.id, 3);
  // Advancing the clock orders the entries; the list is newest first, so entries[0] is period 7.
  clock_.advance_seconds(1);
  fa_.post_depreciation(a.id, 3);
  clock_.advance_seconds(1);
  fa_.post_depreciation(a.id, 1);
  auto entries = repo_.list_journal_entries({});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].description, "Depreciation " + a.asset_number + " periods 4-6");
  EXPECT_EQ(entries[0].description, "Depreciation " + a.asset_number + " period 7");
  // The entry takes the clock's date, not the dates of periods 4 to 6. The failure test below
  // confirms this with 10 May.
  EXPECT_EQ(entries[1].entry_date, date("2025-03-01"));
  EXPECT_EQ(entries[1].status, core::JournalEntryStatus::kPosted);
  EXPECT_EQ(entries[1].source_document_type, "fixed_asset_depreciation");
  EXPECT_EQ(lines_text(entries[1]),
            "6100 D300 Depreciation Expense|1500 C300 Accumulated Depreciation");
  // 300 + 300 + 100 = 700 credited to 1500 and debited to 6100.
  EXPECT_EQ(balance(repo_.get_account_by_number("1500")->id), "-700");
  EXPECT_EQ(balance(repo_.get_account_by_number("6100")->id), "700");
}

TEST_F(FixedAssetsTest, LedgerFailureLeavesTheDepreciationScheduled) {
  enable_auto_post();
  auto a = in_service("1200", "0", 12);
  // The auto-post needs a ledger period for the clock date. With none, the whole posting fails.
  clock_.set(ts("2025-05-10T00:00:00Z"));  // no period for the entry date
  EXPECT_EQ(error_text([&] { fa_.post_depreciation(a.id, 2); }),
            "Validation error: No period found for date 2025-05-10");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_asset_depreciation_entries WHERE status = "
                  "'posted'"),
            0);
  // The failed posting rolled back, so no entry is posted and accumulated depreciation stays 0.
  EXPECT_EQ(fa_.get(a.id)->accumulated_depreciation.to_string(), "0");

  // No account for a role rolls back as well; the asset's own account takes precedence.
  clock_.set(ts("2025-03-10T00:00:00Z"));
  // Deactivating 6100 leaves no expense account in the chart.
  exec("UPDATE gl_accounts SET status = 'inactive' WHERE account_number = '6100'");
  EXPECT_EQ(error_text([&] { fa_.post_depreciation(a.id, 2); }),
            "Validation error: auto-post depreciation requires a depreciation_expense account on "
            "the asset or in the chart of accounts");
  EXPECT_EQ(fa_.get(a.id)->accumulated_depreciation.to_string(), "0");
  // The asset's own account 6900 is used once set, even though 6100 is still inactive.
  auto own = account("6900", core::AccountType::kExpense);
  core::UpdateFixedAsset u;
  u.depreciation_expense_account_id = own;
  fa_.update(a.id, u);
  // Two periods at 100 post 200. There is one journal entry in all, so the failed attempts wrote
  // none.
  EXPECT_EQ(fa_.post_depreciation(a.id, 2).asset.accumulated_depreciation.to_string(), "200");
  EXPECT_EQ(balance(own), "200");
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 1);
}

// A fixed seed makes the 3000 random assets the same on each run.
TEST(FixedAssetSchedules, AlwaysSumToTheDepreciableBase) {
  std::mt19937 rng(1234);
  auto decimal = [&](uint64_t max_units, uint32_t scale) {
    return *base::Decimal::from_parts(rng() % max_units, scale, false);
  };
  for (int n = 0; n < 3000; ++n) {
    core::FixedAsset a;
    a.acquisition_cost = decimal(100000000, static_cast<uint32_t>(rng() % 5));
    // A zero cost is replaced by 1.
    if (a.acquisition_cost.is_zero()) a.acquisition_cost = dec("1");
    base::Decimal salvage = decimal(100000000, static_cast<uint32_t>(rng() % 5));
    // Salvage is kept only when below cost, otherwise zero, so the depreciable amount stays
    // positive.
    a.salvage_value = salvage < a.acquisition_cost ? salvage : base::Decimal();
    a.useful_life_months = 1 + rng() % 120;
    if (rng() % 2) {
      a.depreciation_method = {DepreciationMethod::Kind::kDecliningBalance,
                               *base::Decimal::from_parts(1 + rng() % 99, 2, false)};
    }
    auto entries = core::depreciation_schedule(a);
    // A schedule has one entry per month of useful life, whatever the method.
    ASSERT_EQ(entries.size(), a.useful_life_months);
    base::Decimal sum;
    for (const auto& e : entries) {
      ASSERT_FALSE(e.amount.is_negative()) << a.acquisition_cost.to_string();
      sum += e.amount;
    }
    EXPECT_EQ(sum, a.depreciable_amount())
        << a.acquisition_cost.to_string() << " " << a.salvage_value.to_string();
    EXPECT_EQ(entries.back().book_value, a.salvage_value);
    // The last entry's accumulated total must equal the depreciable amount, just as its book value
    // equals salvage.
    EXPECT_EQ(entries.back().accumulated, a.depreciable_amount());
  }
}

}  // namespace
}  // namespace veltrane::db
