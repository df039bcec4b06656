// The month-end close: scheduled depreciation, deferred revenue and the currency revaluation
// due by the end of a period, then the period's closing entry, in that order. Each write
// commits on its own, so a run stopped by an error keeps what it posted before; a rerun posts
// nothing twice. Callers hold the store mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/uuid.h"
#include "core/models/fixed_asset.h"
#include "core/models/general_ledger.h"
#include "core/models/revenue_recognition.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

struct MonthCloseOptions {
  bool dry_run = false;
  bool skip_depreciation = false;
  bool skip_revenue_recognition = false;
  bool skip_fx_revaluation = false;
  bool skip_period_close = false;
  std::string closed_by = "system";
};

enum class CloseStepStatus : std::uint8_t { kExecuted, kSkipped, kDryRun };

struct CloseStepOutcome {
  CloseStepStatus status = CloseStepStatus::kSkipped;
  std::uint64_t entry_count = 0;
  base::Decimal total_amount;
  std::vector<std::string> warnings;  // per-item failures that did not stop the run
};

struct MonthCloseReport {
  base::Uuid period_id;
  std::string period_name;
  bool dry_run = false;
  CloseStepOutcome depreciation;
  CloseStepOutcome revenue_recognition;
  CloseStepOutcome fx_revaluation;
  CloseStepOutcome period_close;
  std::optional<core::JournalEntry> closing_entry;
  core::PeriodStatus period_status = core::PeriodStatus::kFuture;
};

// Which optional domains the store offers; empty means the backend's own answer.
using FeatureCheck = std::function<bool(db::Feature)>;

// Runs the close of the period; unless a dry run, publishes MonthEndCloseCompleted at the end.
// NotFound for an unknown period; the period's own status is checked only by the closing step.
MonthCloseReport close_month(const db::DatabaseBackend& backend, EventBus& events,
                             const base::Uuid& period_id, const MonthCloseOptions& options,
                             const FeatureCheck& supports = {},
                             const base::Clock& clock = base::default_clock());

// Every row of a filter, page after page along the repository's keyset, so that nothing past
// the first page is left out.
std::vector<core::FixedAsset> list_all_fixed_assets(const db::DatabaseBackend& backend,
                                                    core::FixedAssetFilter filter);
std::vector<core::RevenueContract> list_all_revenue_contracts(const db::DatabaseBackend& backend,
                                                              core::RevenueContractFilter filter);
std::vector<core::GlAccount> list_all_accounts(const db::DatabaseBackend& backend,
                                               core::GlAccountFilter filter);

}  // namespace veltrane::embedded
