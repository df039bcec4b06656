/*
 * Runs the month-end close for one ledger period. It first lists every in-service fixed asset and
 * every active revenue contract, and counts the foreign-currency posting accounts. It then posts
 * due depreciation, recognizes due deferred revenue, revalues currencies and closes the period, in
 * that order. Each step fills its own CloseStepOutcome in the report. A CommerceError on one item
 * becomes a warning, while any other error ends the run. A dry run only counts and totals what is
 * due.
 */
#include "embedded/facade/month_close.h"

#include <utility>

#include "core/decimal_guard.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "db/repos/currency.h"
#include "db/repos/fixed_assets.h"
#include "db/repos/general_ledger.h"
#include "db/repos/revenue_recognition.h"
#include "db/values.h"
#include "embedded/facade/general_ledger.h"

namespace veltrane::embedded {

namespace ev = core::events;

namespace {

// Page size for both paging loops; a page shorter than this ends the loop, so exactly 1000 rows
// take three fetches, the last one empty.
constexpr std::uint32_t kPage = 500;

// The next page's cursor: the row's creation time as RFC 3339 text plus its id.
template <class Row>
core::ListCursor cursor_after(const Row& row) {
  return core::ListCursor{db::datetime_to_rfc3339(row.created_at), row.id.to_string()};
}

// Every record `fetch(filter)` lists, read a keyset page at a time.
template <class Filter, class Fetch>
auto list_all_by_cursor(Filter filter, Fetch&& fetch) {
  // The result has the fetch's own container type, so one helper serves every keyset list.
  decltype(fetch(filter)) all;
  filter.limit = kPage;
  // The offset is cleared so the cursor alone positions each page; the first fetch keeps whatever
  // cursor the caller's filter carried.
  filter.offset.reset();
  for (;;) {
    auto page = fetch(filter);
    const bool last = page.size() < kPage;
    // The cursor is read from the last row before the rows are moved out below, while it still
    // holds its time and id.
    if (!page.empty()) filter.cursor = cursor_after(page.back());
    for (auto& row : page) all.push_back(std::move(row));
    if (last) return all;
  }
}

// The sum runs through core::with_decimal_errors, so a sum outside the decimal range raises
// through that helper.
base::Decimal add(const base::Decimal& a, const base::Decimal& b) {
  return core::with_decimal_errors([&] { return a + b; });
}

// An entry is due only while still scheduled and when its due date, derived from the in-service
// date and the entry's period, falls on or before the period end. An entry with no computable due
// date is never due.
bool due_by(const core::DepreciationEntry& entry, const base::Date& in_service,
            const base::Date& period_end) {
  if (entry.status != core::DepreciationEntryStatus::kScheduled) return false;
  const std::optional<base::Date> due = core::depreciation_due_date(in_service, entry.period);
  return due && *due <= period_end;
}

// Assets never put in service are passed over silently; an asset without a schedule gets a
// warning. A dry run adds the count and amount of the due entries. A real run adds what
// post_due_depreciation reports, which can be less.
void depreciation_step(const db::DatabaseBackend& backend, const core::GlPeriod& period,
                       const MonthCloseOptions& options,
                       const std::vector<core::FixedAsset>& assets, CloseStepOutcome& step) {
  for (const core::FixedAsset& asset : assets) {
    if (!asset.in_service_date) continue;
    std::optional<core::DepreciationSchedule> schedule =
        backend.fixed_assets().get_schedule(asset.id);
    if (!schedule) {
      step.warnings.push_back("asset " + asset.asset_number +
                              ": no depreciation schedule generated");
      continue;
    }
    std::uint32_t due = 0;
    base::Decimal sum;
    for (const core::DepreciationEntry& entry : schedule->entries) {
      if (!due_by(entry, *asset.in_service_date, period.end_date)) continue;
      ++due;
      sum = add(sum, entry.amount);
    }
    if (due == 0) continue;
    // Counted before posting, so that a total beyond the decimal range stops the run before
    // a posting it could not report.
    const base::Decimal total = add(step.total_amount, sum);
    if (options.dry_run) {
      step.entry_count += due;
      step.total_amount = total;
      continue;
    }
    // What was due is settled again inside the posting's transaction: another close of the
    // same month may have posted some of it since, and this run reports only its own share.
    try {
      const db::FixedAssetRepository::Posting posting =
          backend.fixed_assets().post_due_depreciation(asset.id, period.end_date);
      step.entry_count += posting.entries;
      step.total_amount = add(step.total_amount, posting.amount);
    } catch (const core::CommerceError& error) {
      step.warnings.push_back("asset " + asset.asset_number + ": " + error.what());
    }
  }
  // Set even when nothing was due, so an enabled step never reports kSkipped.
  step.status = options.dry_run ? CloseStepStatus::kDryRun : CloseStepStatus::kExecuted;
}

// Same shape as depreciation_step, once per obligation of each contract. An obligation with no
// schedule is passed over without a warning.
void recognition_step(const db::DatabaseBackend& backend, const core::GlPeriod& period,
                      const MonthCloseOptions& options,
                      const std::vector<core::RevenueContract>& contracts, CloseStepOutcome& step) {
  for (const core::RevenueContract& contract : contracts) {
    for (const core::PerformanceObligation& obligation : contract.obligations) {
      std::optional<core::RevenueSchedule> schedule =
          backend.revenue_recognition().get_schedule(obligation.id);
      if (!schedule) continue;
      std::uint64_t due = 0;
      base::Decimal sum;
      for (const core::RevenueScheduleEntry& entry : schedule->entries) {
        // Due means still deferred and starting on or before the period end: an entry starting on
        // the end date counts, one starting the next day does not.
        if (entry.status != core::RevenueEntryStatus::kDeferred ||
            entry.period_start > period.end_date) {
          continue;
        }
        ++due;
        sum = add(sum, entry.amount);
      }
      if (due == 0) continue;
      const base::Decimal total = add(step.total_amount, sum);
      if (options.dry_run) {
        step.entry_count += due;
        step.total_amount = total;
        continue;
      }
      try {
        const db::RevenueRecognitionRepository::Recognition done =
            backend.revenue_recognition().recognize(obligation.id, period.end_date);
        step.entry_count += done.entries;
        step.total_amount = add(step.total_amount, done.amount);
      } catch (const core::CommerceError& error) {
        step.warnings.push_back("contract " + contract.contract_number + " obligation " +
                                obligation.id.to_string() + ": " + error.what());
      }
    }
  }
  step.status = options.dry_run ? CloseStepStatus::kDryRun : CloseStepStatus::kExecuted;
}

// What the revaluation step needs, read before the run's first posting.
struct RevaluationInputs {
  // Text of the store's base currency; any length other than three disables revaluation with a
  // warning.
  std::string base_code;
  // Active posting accounts whose currency text differs from base_code; stays 0 when base_code is
  // invalid.
  std::uint64_t foreign_accounts = 0;
};

// With a base code that is not three characters long, this returns before listing any account.
RevaluationInputs read_revaluation_inputs(const db::DatabaseBackend& backend) {
  RevaluationInputs in;
  in.base_code = std::string(core::enum_text(backend.currency().get_settings().base_currency));
  if (in.base_code.size() != 3) return in;
  for (const core::GlAccount& account : list_all_accounts(
           backend,
           core::GlAccountFilter{.status = core::AccountStatus::kActive, .is_posting = true})) {
    if (account.currency.text() != in.base_code) ++in.foreign_accounts;
  }
  return in;
}

// Revalues only with a valid base code and at least one foreign account; with none, the step stays
// kSkipped without a warning. A dry run puts the foreign-account count in entry_count and leaves
// the total at zero. A ValidationError becomes a warning; any other CommerceError is rethrown.
void revaluation_step(const db::DatabaseBackend& backend, EventBus& events,
                      const core::GlPeriod& period, const MonthCloseOptions& options,
                      const RevaluationInputs& in, const base::Clock& clock,
                      CloseStepOutcome& step) {
  if (in.base_code.size() != 3) {
    step.warnings.push_back("store base currency " + in.base_code + " is not a valid ISO code");
    return;
  }
  const std::uint64_t foreign = in.foreign_accounts;
  if (foreign == 0) return;
  if (options.dry_run) {
    step.status = CloseStepStatus::kDryRun;
    step.entry_count = foreign;
    return;
  }
  try {
    const core::RevaluationResult result =
        revalue_and_publish(backend, events, period.end_date, std::nullopt, clock);
    step.status = CloseStepStatus::kExecuted;
    step.entry_count = result.journal_entry ? 1 : 0;
    step.total_amount = result.total_unrealized_gain_loss;
  } catch (const core::CommerceError& error) {
    const auto* invalid = error.get_if<core::CommerceError::ValidationError>();
    if (invalid == nullptr) throw;
    step.warnings.push_back("fx revaluation skipped: " + invalid->message);
  }
}

}  // namespace

// The caller's filter is kept, except that its limit becomes kPage and its offset is cleared.
std::vector<core::FixedAsset> list_all_fixed_assets(const db::DatabaseBackend& backend,
                                                    core::FixedAssetFilter filter) {
  return list_all_by_cursor(std::move(filter), [&](const core::FixedAssetFilter& page) {
    return backend.fixed_assets().list(page);
  });
}

std::vector<core::RevenueContract> list_all_revenue_contracts(const db::DatabaseBackend& backend,
                                                              core::RevenueContractFilter filter) {
  return list_all_by_cursor(std::move(filter), [&](const core::RevenueContractFilter& page) {
    return backend.revenue_recognition().list_contracts(page);
  });
}

// The ledger offers no keyset; its pages follow the unique account number.
std::vector<core::GlAccount> list_all_accounts(const db::DatabaseBackend& backend,
                                               core::GlAccountFilter filter) {
  std::vector<core::GlAccount> all;
  filter.limit = kPage;
  for (std::uint32_t offset = 0;; offset += kPage) {
    filter.offset = offset;
    std::vector<core::GlAccount> page = backend.general_ledger().list_accounts(filter);
    const bool last = page.size() < kPage;
    for (core::GlAccount& account : page) all.push_back(std::move(account));
    if (last) return all;
  }
}

// The period is looked up first, and NotFound is thrown before anything else is read. Features
// come from `supports` when the caller gave one, else from the backend. An enabled step whose
// domain is not offered gets a warning and stays kSkipped.
MonthCloseReport close_month(const db::DatabaseBackend& backend, EventBus& events,
                             const base::Uuid& period_id, const MonthCloseOptions& options,
                             const FeatureCheck& supports, const base::Clock& clock) {
  const auto offers = [&](db::Feature feature) {
    return supports ? supports(feature) : backend.supports(feature);
  };
  std::optional<core::GlPeriod> period = backend.general_ledger().get_period(period_id);
  if (!period) throw core::CommerceError::not_found();

  MonthCloseReport report;
  report.period_id = period_id;
  report.period_name = period->period_name;
  report.dry_run = options.dry_run;
  report.period_status = period->status;

  // Every list is read in full before the first posting, so that what the run changes cannot
  // shift the pages it reads.
  const bool depreciate = !options.skip_depreciation && offers(db::Feature::kFixedAssets);
  const bool recognize =
      !options.skip_revenue_recognition && offers(db::Feature::kRevenueRecognition);
  std::vector<core::FixedAsset> assets;
  if (depreciate) {
    assets = list_all_fixed_assets(
        backend, core::FixedAssetFilter{.status = core::FixedAssetStatus::kInService});
  }
  std::vector<core::RevenueContract> contracts;
  if (recognize) {
    contracts = list_all_revenue_contracts(
        backend, core::RevenueContractFilter{.status = core::RevenueContractStatus::kActive});
  }
  RevaluationInputs revaluation;
  // Read now, before any posting, even though revaluation runs third.
  if (!options.skip_fx_revaluation) revaluation = read_revaluation_inputs(backend);

  if (depreciate) {
    depreciation_step(backend, *period, options, assets, report.depreciation);
  } else if (!options.skip_depreciation) {
    report.depreciation.warnings.push_back("fixed assets are not supported by the active backend");
  }
  if (recognize) {
    recognition_step(backend, *period, options, contracts, report.revenue_recognition);
  } else if (!options.skip_revenue_recognition) {
    report.revenue_recognition.warnings.push_back(
        "revenue recognition is not supported by the active backend");
  }
  if (!options.skip_fx_revaluation) {
    revaluation_step(backend, events, *period, options, revaluation, clock, report.fx_revaluation);
  }

  CloseStepOutcome& close = report.period_close;
  if (options.skip_period_close) {
    // reported as skipped
  } else if (options.dry_run) {
    // The dry run previews the close from the period's activity. For revenue 1200 and expenses 800
    // it reports 2000, with one entry expected unless both are zero.
    const core::AccountActivitySums activity =
        backend.general_ledger().account_activity_sums(period->start_date, period->end_date);
    close.status = CloseStepStatus::kDryRun;
    close.total_amount = add(activity.total_revenue, activity.total_expenses);
    close.entry_count =
        activity.total_revenue.is_zero() && activity.total_expenses.is_zero() ? 0 : 1;
  } else {
    core::JournalEntry entry =
        backend.general_ledger().close_period_with_closing_entry(period_id, options.closed_by);
    close.status = CloseStepStatus::kExecuted;
    close.entry_count = 1;
    close.total_amount = entry.total_debits;
    report.closing_entry = std::move(entry);
    if (std::optional<core::GlPeriod> after = backend.general_ledger().get_period(period_id)) {
      report.period_status = after->status;
    }
  }

  // Published for every real run, even when every step was skipped; closing_entry_id is empty when
  // no closing entry was made.
  if (!options.dry_run) {
    events.publish(ev::MonthEndCloseCompleted{
        .period_id = period_id,
        .period_name = report.period_name,
        .depreciation_total = report.depreciation.total_amount,
        .revenue_recognized_total = report.revenue_recognition.total_amount,
        .fx_unrealized_gain_loss = report.fx_revaluation.total_amount,
        .closing_entry_id = report.closing_entry
                                ? std::optional<base::Uuid>(report.closing_entry->id)
                                : std::nullopt,
        .timestamp = clock.now()});
  }
  return report;
}

}  // namespace veltrane::embedded
