/*
 * Runs close_month against an in-memory ledger with January 2024 open, covering the depreciation
 * and revenue-recognition steps. The fixture builds an open period, a fixed asset that fully
 * depreciates in one month, and an active single-obligation contract, each with its schedule
 * already generated. A fixed clock set after the period end gives the completion event a timestamp
 * the test can predict. mark() records the event sequence before a run, and events_after() then
 * shows only what that run published.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/events/commerce_event.h"
#include "db/repos/fixed_assets.h"
#include "db/repos/general_ledger.h"
#include "db/repos/revenue_recognition.h"
#include "embedded/commerce_inner.h"
#include "embedded/facade/month_close.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;
using veltrane::testing::dec;
using veltrane::testing::error_text;

class MonthClose : public ::testing::Test {
 protected:
  std::shared_ptr<CommerceInner> store_ = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend_ = store_->backend();
  EventBus& bus_ = store_->event_bus();
  // A fixed date after January ends, so the completion event's timestamp can be compared with
  // clock_.now().
  base::FixedClock clock_{base::parse_rfc3339("2024-02-05T08:00:00Z")};

  // The current event sequence; pass it to events_after to see only what later calls publish.
  std::uint64_t mark() const { return bus_.store()->sequence(); }
  std::vector<core::CommerceEvent> events_after(std::uint64_t m) const {
    return bus_.store()->events_since(m, 1000);
  }

  // The period must be opened before close_month can act on it.
  core::GlPeriod january() {
    auto gl = backend_.general_ledger();
    auto period = gl.create_period(
        {"Jan 2024", 2024, 1, base::parse_date("2024-01-01"), base::parse_date("2024-01-31")});
    return gl.open_period(period.id);
  }

  // With a one-month useful life starting January 1, the whole cost falls due in January's
  // depreciation.
  core::FixedAsset asset_in_service(const char* cost) {
    core::CreateFixedAsset in;
    in.name = "Press";
    in.acquisition_date = base::parse_date("2024-01-01");
    in.acquisition_cost = dec(cost);
    in.useful_life_months = 1;
    in.in_service_date = base::parse_date("2024-01-01");
    auto asset = backend_.fixed_assets().create(in);
    backend_.fixed_assets().generate_schedule(asset.id);
    return asset;
  }

  // A single 50 obligation with its schedule generated, then set active so recognition can
  // complete it.
  core::RevenueContract active_contract() {
    core::CreateRevenueContract in;
    in.customer_id = base::Uuid::new_v4();
    in.transaction_price = dec("50");
    in.effective_date = base::parse_date("2024-01-01");
    in.obligations.push_back({"Licence", dec("50"), std::nullopt, {}});
    auto contract = backend_.revenue_recognition().create_contract(in);
    backend_.revenue_recognition().generate_schedule(contract.obligations[0].id);
    core::UpdateRevenueContract up;
    up.status = core::RevenueContractStatus::kActive;
    return backend_.revenue_recognition().update_contract(contract.id, up);
  }
};

TEST_F(MonthClose, ABackendWithoutTheOptionalDomainsSkipsTheirStepsWithAWarning) {
  const auto period = january();
  const auto asset = asset_in_service("120");
  const auto contract = active_contract();
  MonthCloseOptions options;
  options.skip_period_close = true;
  const auto m = mark();
  // Reports every feature as supported except fixed assets and revenue recognition.
  const FeatureCheck without_finance_domains = [](db::Feature f) {
    return f != db::Feature::kFixedAssets && f != db::Feature::kRevenueRecognition;
  };
  const auto report =
      close_month(backend_, bus_, period.id, options, without_finance_domains, clock_);

  EXPECT_EQ(report.depreciation.status, CloseStepStatus::kSkipped);
  EXPECT_EQ(report.depreciation.warnings,
            std::vector<std::string>{"fixed assets are not supported by the active backend"});
  EXPECT_EQ(report.revenue_recognition.status, CloseStepStatus::kSkipped);
  EXPECT_EQ(report.revenue_recognition.warnings,
            std::vector<std::string>{"revenue recognition is not supported by the active backend"});
  // The skipped step posted nothing: depreciation is still 0 and the contract is still active.
  EXPECT_EQ(backend_.fixed_assets().get(asset.id)->accumulated_depreciation.to_string(), "0");
  EXPECT_EQ(backend_.revenue_recognition().get_contract(contract.id)->status,
            core::RevenueContractStatus::kActive);

  // The event still closes the run, with nothing from the skipped steps.
  const auto published = events_after(m);
  ASSERT_EQ(published.size(), 1u);
  const auto* done = published[0].get_if<ev::MonthEndCloseCompleted>();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->period_id, period.id);
  EXPECT_EQ(done->period_name, "Jan 2024");
  EXPECT_EQ(done->depreciation_total.to_string(), "0");
  EXPECT_EQ(done->revenue_recognized_total.to_string(), "0");
  // skip_period_close was set, so there is no closing entry id.
  EXPECT_FALSE(done->closing_entry_id.has_value());
  EXPECT_EQ(done->timestamp, clock_.now());

  // With the domains offered, the same run depreciates and recognises.
  const auto full = close_month(backend_, bus_, period.id, options, {}, clock_);
  EXPECT_EQ(full.depreciation.status, CloseStepStatus::kExecuted);
  EXPECT_EQ(full.depreciation.total_amount.to_string(), "120");
  EXPECT_EQ(full.revenue_recognition.entry_count, 1u);
  EXPECT_EQ(backend_.revenue_recognition().get_contract(contract.id)->status,
            core::RevenueContractStatus::kCompleted);
}

TEST_F(MonthClose, ATotalBeyondTheDecimalRangeStopsTheRunBeforeThePostingItCannotCount) {
  const auto period = january();
  // Each cost is within the decimal range, but the two one-month depreciation amounts added
  // together exceed it.
  const auto one = asset_in_service("70000000000000000000000000000");
  const auto two = asset_in_service("70000000000000000000000000000");
  MonthCloseOptions dry;
  dry.dry_run = true;
  // A dry run fails on the same overflow.
  EXPECT_EQ(error_text([&] { close_month(backend_, bus_, period.id, dry, {}, clock_); }),
            "Validation error: Decimal overflow");
  const auto m = mark();
  // The real run fails with the same error and publishes no completion event.
  EXPECT_EQ(error_text([&] { close_month(backend_, bus_, period.id, {}, {}, clock_); }),
            "Validation error: Decimal overflow");
  EXPECT_TRUE(events_after(m).empty());
  int posted = 0;
  for (const auto& id : {one.id, two.id}) {
    posted += backend_.fixed_assets().get(id)->accumulated_depreciation.is_zero() ? 0 : 1;
  }
  // Exactly one asset was posted, so the run stops when the running total overflows, before the
  // second posting.
  EXPECT_EQ(posted, 1);
}

TEST_F(MonthClose, AnAssetWhosePostingFailsIsReportedAndTheRunGoesOn) {
  const auto period = january();
  auto gl = backend_.general_ledger();
  gl.initialize_chart_of_accounts();
  // Looks up account ids by number in the chart that initialize_chart_of_accounts created.
  auto id = [&](const char* number) { return gl.get_account_by_number(number)->id; };
  core::CreateAutoPostingConfig config;
  config.config_name = "books";
  config.cash_account_id = id("1010");
  config.accounts_receivable_account_id = id("1100");
  config.inventory_account_id = id("1200");
  config.accounts_payable_account_id = id("2010");
  config.sales_revenue_account_id = id("4010");
  config.cogs_account_id = id("5010");
  config.auto_post_depreciation = true;  // the chart has no depreciation accounts
  gl.set_auto_posting_config(config);
  const auto asset = asset_in_service("120");
  active_contract();

  MonthCloseOptions options;
  options.skip_period_close = true;
  const auto report = close_month(backend_, bus_, period.id, options, {}, clock_);
  // The step counts as executed even though its only asset failed; the failure shows up as a
  // warning instead.
  EXPECT_EQ(report.depreciation.status, CloseStepStatus::kExecuted);
  EXPECT_EQ(report.depreciation.entry_count, 0u);
  ASSERT_EQ(report.depreciation.warnings.size(), 1u);
  // The warning is prefixed with the asset number, followed by the posting error text.
  EXPECT_EQ(report.depreciation.warnings[0],
            "asset " + asset.asset_number +
                ": Validation error: auto-post depreciation requires a depreciation_expense "
                "account on the asset or in the chart of accounts");
  EXPECT_EQ(backend_.fixed_assets().get(asset.id)->accumulated_depreciation.to_string(), "0");
  // Revenue recognition still runs after the depreciation failure and recognizes the full 50 in
  // one entry.
  EXPECT_EQ(report.revenue_recognition.entry_count, 1u);
  EXPECT_EQ(report.revenue_recognition.total_amount.to_string(), "50");
}

TEST_F(MonthClose, AnUnknownPeriodIsNotFound) {
  // A period id that was never created makes close_month throw "Record not found".
  EXPECT_EQ(error_text([&] { close_month(backend_, bus_, base::Uuid::new_v4(), {}, {}, clock_); }),
            "Record not found");
}

}  // namespace
}  // namespace veltrane::embedded
