/*
 * Tests the finance facades that both write through the backend and publish on the bus: fixed
 * asset disposal, revenue contract completion and FX revaluation. The fixture opens an in-memory
 * store with a fixed clock. mark records the store sequence before an action, and events_after
 * returns what was published since. Each test can therefore check exactly which events an action
 * added, and that refused or no-op actions add none. contract() creates a one-obligation revenue
 * contract numbered RC-1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/events/commerce_event.h"
#include "db/repo_support.h"
#include "db/repos/general_ledger.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/fixed_assets.h"
#include "embedded/facade/general_ledger.h"
#include "embedded/facade/revenue_recognition.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;
using veltrane::testing::dec;
using veltrane::testing::error_text;

class FinanceFacade : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  EventBus& bus_ = store_->event_bus();
  // With a fixed clock, event timestamps must equal clock_.now() exactly.
  base::FixedClock clock_{base::parse_rfc3339("2025-03-05T08:00:00Z")};

  std::vector<core::CommerceEvent> events_after(std::uint64_t mark) const {
    // Returns at most 1000 events numbered above mark.
    return bus_.store()->events_since(mark, 1000);
  }
  std::uint64_t mark() const { return bus_.store()->sequence(); }

  core::RevenueContract contract() {
    core::CreateRevenueContract in;
    in.customer_id = base::Uuid::new_v4();
    in.transaction_price = dec("120.50");
    in.effective_date = base::parse_date("2025-03-01");
    in.contract_number = "RC-1";
    // A single obligation carries the whole transaction price.
    in.obligations.push_back({"Licence", dec("120.50"), std::nullopt, {}});
    return revenue_recognition_create_contract(backend_, in);
  }
  // Builds an update that sets only the status.
  static core::UpdateRevenueContract to(core::RevenueContractStatus status) {
    core::UpdateRevenueContract u;
    u.status = status;
    return u;
  }
};

TEST_F(FinanceFacade, DisposalPublishesProceedsAndRecordedGainLoss) {
  core::CreateFixedAsset in;
  in.name = "Lathe";
  in.acquisition_date = base::parse_date("2024-01-01");
  in.acquisition_cost = dec("1000");
  in.useful_life_months = 10;
  in.in_service_date = base::parse_date("2024-01-02");
  in.asset_number = "FA-7";
  auto asset = fixed_assets_create(backend_, in);
  EXPECT_EQ(fixed_assets_list(backend_, {}).size(), 1u);
  core::UpdateFixedAsset up;
  up.description = "shop floor";
  // Create, list and update take no bus, and only dispose below publishes.
  EXPECT_EQ(fixed_assets_update(backend_, asset.id, up).description, "shop floor");

  const auto m = mark();
  auto disposed = fixed_assets_dispose(backend_, bus_, asset.id, base::parse_date("2025-02-28"),
                                       dec("250.00"), std::nullopt, clock_);
  EXPECT_EQ(disposed.status, core::FixedAssetStatus::kDisposed);
  auto published = events_after(m);
  ASSERT_EQ(published.size(), 1u);
  const auto* e = published[0].get_if<ev::FixedAssetDisposed>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->asset_id, asset.id);
  EXPECT_EQ(e->asset_number, "FA-7");
  EXPECT_EQ(e->disposal_date, base::parse_date("2025-02-28"));
  EXPECT_EQ(e->proceeds.to_string(), "250.00");
  // -750.00 is 250.00 less the full 1000 cost; no depreciation is posted in this test.
  EXPECT_EQ(e->gain_loss.to_string(), "-750.00");
  EXPECT_EQ(e->timestamp, clock_.now());

  // A refused disposal publishes nothing.
  const auto again = mark();
  // An asset already disposed cannot be disposed again; the transition error is passed on and
  // nothing is published.
  EXPECT_EQ(error_text([&] {
              fixed_assets_dispose(backend_, bus_, asset.id, base::parse_date("2025-03-01"),
                                   dec("1"), std::nullopt, clock_);
            }),
            "Conflict: fixed asset cannot transition from disposed to disposed");
  EXPECT_TRUE(events_after(again).empty());
}

TEST_F(FinanceFacade, ContractCompletionIsAnnouncedOnce) {
  auto c = contract();
  const auto m = mark();
  // Moving to active publishes nothing; only completion is announced.
  revenue_recognition_update_contract(backend_, bus_, c.id, to(core::RevenueContractStatus::kActive),
                                      clock_);
  EXPECT_TRUE(events_after(m).empty());
  auto done = revenue_recognition_update_contract(backend_, bus_, c.id,
                                                  to(core::RevenueContractStatus::kCompleted),
                                                  clock_);
  EXPECT_EQ(done.status, core::RevenueContractStatus::kCompleted);
  // Completing an already completed contract again adds no second event.
  revenue_recognition_update_contract(backend_, bus_, c.id,
                                      to(core::RevenueContractStatus::kCompleted), clock_);
  auto published = events_after(m);
  ASSERT_EQ(published.size(), 1u);
  const auto* e = published[0].get_if<ev::RevenueContractCompleted>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->contract_id, c.id);
  EXPECT_EQ(e->contract_number, "RC-1");
  EXPECT_EQ(e->transaction_price.to_string(), "120.50");
  // contract() sets no currency, and the event reports USD.
  EXPECT_EQ(std::string(e->currency.text()), "USD");

  // The update's failure for an unknown id is passed on.
  const auto later = mark();
  EXPECT_EQ(error_text([&] {
              revenue_recognition_update_contract(backend_, bus_, base::Uuid::new_v4(),
                                                  to(core::RevenueContractStatus::kCompleted),
                                                  clock_);
            }),
            "Record not found");
  // The recognition hook publishes for any completed contract, and nothing otherwise.
  revenue_recognition_recognize_publish(bus_, done, clock_);
  revenue_recognition_recognize_publish(bus_, c, clock_);
  EXPECT_EQ(events_after(later).size(), 1u);
  EXPECT_EQ(revenue_recognition_list_contracts(backend_, {}).size(), 1u);
}

TEST_F(FinanceFacade, RevaluationPublishesOnlyWhenAnEntryIsPosted) {
  // The general ledger repository is used directly to set up the period and accounts.
  auto gl = backend_.general_ledger();
  core::CreateGlPeriod p{"March", 2025, 3, base::parse_date("2025-03-01"),
                         base::parse_date("2025-03-31")};
  // The period is created and then opened by id; it covers the entry and revaluation dates used
  // below.
  gl.open_period(gl.create_period(p).id);
  core::CreateGlAccount eur_in{"1050", "Euro bank"};
  // Only this account is given a currency, EUR; cash keeps the default.
  eur_in.currency = core::parse_currency_code("EUR");
  auto eur = gl.create_account(eur_in);
  core::CreateGlAccount cash_in{"1010", "Cash"};
  auto cash = gl.create_account(cash_in);
  // An expense account of the other-expense subtype, created before any revaluation runs.
  core::CreateGlAccount fx_in{"7900", "FX"};
  fx_in.account_type = core::AccountType::kExpense;
  fx_in.account_sub_type = core::AccountSubType::kOtherExpense;
  gl.create_account(fx_in);

  const auto m = mark();
  // The EUR account has no balance yet, so no entry is posted and nothing is published.
  auto quiet = revalue_and_publish(backend_, bus_, base::parse_date("2025-03-31"),
                                   core::Currency::kUsd, clock_);
  EXPECT_FALSE(quiet.journal_entry);
  EXPECT_TRUE(events_after(m).empty());

  core::CreateJournalEntry entry;
  entry.description = "deposit";
  entry.entry_date = base::parse_date("2025-03-02");
  // Debits 100 to the EUR account and credits 100 to cash, posting at once.
  entry.lines = {{eur.id, dec("100"), {}}, {cash.id, {}, dec("100")}};
  entry.auto_post = true;
  gl.create_journal_entry(entry);
  {
    // The connection is scoped so it goes back to the pool before the revaluation runs.
    auto conn = db::get_pooled_connection(backend_.database());
    // Writes the EUR to USD rate of 1.2 directly, replacing any row with id r1.
    db::execute(*conn,
                "INSERT OR REPLACE INTO exchange_rates (id, base_currency, quote_currency, rate, "
                "rate_at) VALUES ('r1', 'EUR', 'USD', '1.2', '2025-03-01T00:00:00Z')",
                {});
  }
  auto result = revalue_and_publish(backend_, bus_, base::parse_date("2025-03-31"),
                                    core::Currency::kUsd, clock_);
  ASSERT_TRUE(result.journal_entry);
  auto published = events_after(m);
  ASSERT_EQ(published.size(), 1u);
  const auto* e = published[0].get_if<ev::FxRevaluationPosted>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->as_of_date, base::parse_date("2025-03-31"));
  EXPECT_EQ(std::string(e->base_currency.text()), "USD");
  // 100 at rate 1.2 gives 120, and 120 less the 100 booked gives 20.0.
  EXPECT_EQ(e->total_unrealized_gain_loss.to_string(), "20.0");
  // The event names the journal entry the revaluation posted.
  EXPECT_EQ(e->journal_entry_id, result.journal_entry->id);
}

}  // namespace
}  // namespace veltrane::embedded
