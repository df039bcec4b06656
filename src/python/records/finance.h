// Record classes of the finance API: the ledger and the month close, fixed assets, revenue
// recognition, currency and costing. Ledger balances, costs and rates travel as floats; the
// asset, revenue, revaluation and close records carry exact decimal strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/currency.h"
#include "core/enums/fixed_asset.h"
#include "core/enums/general_ledger.h"
#include "core/enums/revenue_recognition.h"
#include "core/models/general_ledger.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::embedded {
// These embedded types are only declared here, so any code that calls close_month_step_to_py or
// close_month_report_to_py must include their full definitions, because both converters take them
// by value.
struct CloseStepOutcome;
struct MonthCloseReport;
}  // namespace veltrane::embedded

namespace veltrane::core {
// The core types share their names with the Python-facing records below. The converters therefore
// spell out core:: on their parameters, and these declarations let them name those types without
// including their definitions.
struct ItemCost;
struct InventoryValuation;
struct ExchangeRate;
struct ConversionResult;
struct StoreCurrencySettings;
struct FixedAsset;
struct DepreciationSchedule;
struct RevenueContract;
struct PerformanceObligation;
struct RevenueSchedule;
struct GlAccount;
struct GlPeriod;
struct JournalEntry;
struct TrialBalance;
struct RevaluationResult;
}  // namespace veltrane::core

namespace veltrane::python {

// Cost figures for one SKU under several bases: standard, average and last, alongside a material,
// labor and overhead split. item_cost_to_py fills it from core::ItemCost, which it takes by value.
struct ItemCost {
  std::string sku;
  base::Decimal standard_cost;
  base::Decimal average_cost;
  base::Decimal last_cost;
  base::Decimal material_cost;
  base::Decimal labor_cost;
  base::Decimal overhead_cost;
  static ClassDef py_class;
};

// Stock totals with an average unit cost. inventory_valuation_to_py copies these from a const
// reference.
struct InventoryValuation {
  base::Decimal total_value;
  base::Decimal total_quantity;
  base::Decimal average_unit_cost;
  static ClassDef py_class;
};

// Both currencies default to USD, so a default-built rate pairs USD with itself until both sides
// are set.
struct ExchangeRate {
  base::Uuid id;
  core::Currency base_currency = core::Currency::kUsd;
  core::Currency quote_currency = core::Currency::kUsd;
  base::Decimal rate;
  std::string source;
  base::Timestamp rate_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Both rate and inverse_rate are carried next to the amounts and currencies on each side of the
// conversion. The values are those handed over by conversion_result_to_py.
struct ConversionResult {
  base::Decimal original_amount;
  core::Currency original_currency = core::Currency::kUsd;
  base::Decimal converted_amount;
  core::Currency target_currency = core::Currency::kUsd;
  base::Decimal rate;
  base::Decimal inverse_rate;
  base::Timestamp rate_at;
  static ClassDef py_class;
};

// Enabled currencies are held as plain strings rather than core::Currency values. A default-built
// record has auto-convert on and half-up rounding.
struct StoreCurrencySettings {
  core::Currency base_currency = core::Currency::kUsd;
  std::vector<std::string> enabled_currencies;
  bool auto_convert = true;
  core::RoundingMode rounding_mode = core::RoundingMode::kHalfUp;
  static ClassDef py_class;
};

// This record is nested in FixedAsset::disposal. It holds the disposal date, the proceeds, the
// book value at that moment and the resulting gain or loss.
struct AssetDisposal {
  base::Date disposal_date;
  base::Decimal proceeds;
  base::Decimal book_value_at_disposal;
  base::Decimal gain_loss;
  std::optional<std::string> notes;
  static ClassDef py_class;
};

// The currency here is a core::CurrencyCode, not the core::Currency enum used by the rate records.
// The three ledger account links are optional and independent of one another. The disposal record
// stays absent unless the asset carries one.
struct FixedAsset {
  base::Uuid id;
  std::string asset_number;
  std::string name;
  std::optional<std::string> description;
  core::FixedAssetCategory category = core::FixedAssetCategory::kOther;
  base::Date acquisition_date;
  base::Decimal acquisition_cost;
  base::Decimal salvage_value;
  // This is an unsigned 32-bit count, and it is zero on a default-built asset.
  std::uint32_t useful_life_months = 0;
  std::string depreciation_method;
  // The rate is optional because depreciation_method is free text, so its presence is not tied to
  // any particular method value.
  std::optional<base::Decimal> declining_balance_rate;
  core::FixedAssetStatus status = core::FixedAssetStatus::kDraft;
  std::optional<base::Date> in_service_date;
  std::optional<base::Uuid> location_id;
  std::optional<base::Uuid> asset_account_id;
  std::optional<base::Uuid> accumulated_depreciation_account_id;
  std::optional<base::Uuid> depreciation_expense_account_id;
  base::Decimal accumulated_depreciation;
  base::Decimal book_value;
  core::CurrencyCode currency = core::usd_code();
  std::optional<AssetDisposal> disposal;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// One row of DepreciationSchedule::entries. Its status starts as scheduled on a default-built
// entry.
struct DepreciationEntry {
  std::uint32_t period = 0;
  base::Decimal amount;
  base::Decimal accumulated;
  base::Decimal book_value;
  core::DepreciationEntryStatus status = core::DepreciationEntryStatus::kScheduled;
  static ClassDef py_class;
};

// The method and optional rate appear again here beside the entries, in the same forms FixedAsset
// uses.
struct DepreciationSchedule {
  base::Uuid asset_id;
  std::string method;
  std::optional<base::Decimal> declining_balance_rate;
  std::vector<DepreciationEntry> entries;
  base::Decimal total_depreciation;
  static ClassDef py_class;
};

// The derived book value is worked out here; a difference beyond the decimal range fails the
// call with "Validation error: Decimal overflow".
FixedAsset fixed_asset_to_py(core::FixedAsset asset);
// The schedule is taken by value, so a caller can pass it with std::move and avoid copying its
// entries.
DepreciationSchedule depreciation_schedule_to_py(core::DepreciationSchedule schedule);

// An obligation refers to its contract through contract_id and also appears nested in
// RevenueContract::obligations.
struct PerformanceObligation {
  base::Uuid id;
  base::Uuid contract_id;
  std::string description;
  std::optional<base::Decimal> standalone_selling_price;
  base::Decimal allocated_amount;
  std::string recognition_method;
  std::optional<base::Date> recognition_start;
  std::optional<base::Date> recognition_end;
  base::Decimal recognized_amount;
  base::Decimal deferred_amount;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Besides the nested obligations, the contract carries contract-level totals and the currency
// code, which defaults to USD.
struct RevenueContract {
  base::Uuid id;
  std::string contract_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  base::Decimal transaction_price;
  core::CurrencyCode currency = core::usd_code();
  core::RevenueContractStatus status = core::RevenueContractStatus::kDraft;
  base::Date effective_date;
  std::vector<PerformanceObligation> obligations;
  base::Decimal total_recognized;
  base::Decimal deferred_balance;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// A default-built entry is deferred. For example, entries of 100 deferred and 40 recognized give
// revenue_entries_total 40 for the recognized status, and a status with no entries gives zero.
struct RevenueScheduleEntry {
  std::uint32_t period = 0;
  base::Date period_start;
  base::Decimal amount;
  core::RevenueEntryStatus status = core::RevenueEntryStatus::kDeferred;
  static ClassDef py_class;
};

// The recognition window is optional at both ends and has the same shape as
// PerformanceObligation's.
struct RevenueSchedule {
  base::Uuid obligation_id;
  std::string method;
  std::optional<base::Date> recognition_start;
  std::optional<base::Date> recognition_end;
  std::vector<RevenueScheduleEntry> entries;
  base::Decimal total_amount;
  base::Decimal recognized_total;
  base::Decimal deferred_total;
  static ClassDef py_class;
};

// The derived totals are worked out here; one beyond the decimal range fails the call with
// "Validation error: Decimal overflow".
RevenueContract revenue_contract_to_py(core::RevenueContract contract);
// The list is taken by value, so the caller can move it in rather than copy every obligation.
std::vector<PerformanceObligation> performance_obligations_to_py_list(
    std::vector<core::PerformanceObligation> obligations);
RevenueSchedule revenue_schedule_to_py(core::RevenueSchedule schedule);
// The amounts of the schedule's entries in `status`, from zero.
base::Decimal revenue_entries_total(const core::RevenueSchedule& schedule,
                                    core::RevenueEntryStatus status);

// A default-built account is an active asset account.
struct GlAccount {
  base::Uuid id;
  std::string account_number;
  std::string name;
  core::AccountType account_type = core::AccountType::kAsset;
  base::Decimal current_balance;
  core::AccountStatus status = core::AccountStatus::kActive;
  static ClassDef py_class;
};

// Only the entry header is carried, with no lines. The same record is reused as the optional
// journal entry of a revaluation and as the closing entry of a month close.
struct JournalEntry {
  base::Uuid id;
  std::string entry_number;
  std::string description;
  core::JournalEntryStatus status = core::JournalEntryStatus::kDraft;
  base::Date entry_date;
  static ClassDef py_class;
};

// is_balanced defaults to true, so a default-built trial balance with zero totals reads as
// balanced.
struct TrialBalance {
  base::Decimal total_debits;
  base::Decimal total_credits;
  bool is_balanced = true;
  static ClassDef py_class;
};

// The fiscal year and period number are signed 32-bit values. closed_by stays empty unless set.
struct GlPeriod {
  base::Uuid id;
  std::string period_name;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  base::Date start_date;
  base::Date end_date;
  core::PeriodStatus status = core::PeriodStatus::kFuture;
  std::optional<std::string> closed_by;
  static ClassDef py_class;
};

// One per-account line of a revaluation. A default-built line assumes a debit normal balance.
struct RevaluationLine {
  base::Uuid account_id;
  std::string account_number;
  std::string account_name;
  core::CurrencyCode currency = core::usd_code();
  core::NormalBalance normal_balance = core::NormalBalance::kDebit;
  base::Decimal foreign_balance;
  base::Decimal carrying_value;
  base::Decimal rate;
  base::Decimal revalued_value;
  base::Decimal adjustment;
  base::Decimal unrealized_gain_loss;
  static ClassDef py_class;
};

// The journal entry is optional, so a result can list lines and a total without any entry
// attached.
struct RevaluationResult {
  base::Date as_of_date;
  core::CurrencyCode base_currency = core::usd_code();
  base::Decimal total_unrealized_gain_loss;
  std::vector<RevaluationLine> lines;
  std::optional<JournalEntry> journal_entry;
  static ClassDef py_class;
};

// The status is free text, and the entry count is a signed 64-bit value.
struct CloseMonthStep {
  std::string status;
  std::int64_t entry_count = 0;
  base::Decimal total_amount;
  std::vector<std::string> warnings;
  static ClassDef py_class;
};

// The four step outcomes are always present, in the fixed order of depreciation, revenue
// recognition, FX revaluation and period close. The closing entry is optional. A default-built
// report is not a dry run and has a future period status.
struct CloseMonthReport {
  base::Uuid period_id;
  std::string period_name;
  bool dry_run = false;
  CloseMonthStep depreciation;
  CloseMonthStep revenue_recognition;
  CloseMonthStep fx_revaluation;
  CloseMonthStep period_close;
  std::optional<JournalEntry> closing_entry;
  core::PeriodStatus period_status = core::PeriodStatus::kFuture;
  static ClassDef py_class;
};

// Converters that take their input by value let a caller move strings and vectors in.
// trial_balance_to_py takes a const reference instead.
GlAccount gl_account_to_py(core::GlAccount account);
JournalEntry journal_entry_to_py(core::JournalEntry entry);
TrialBalance trial_balance_to_py(const core::TrialBalance& balance);
GlPeriod gl_period_to_py(core::GlPeriod period);
RevaluationResult revaluation_result_to_py(core::RevaluationResult result);
CloseMonthStep close_month_step_to_py(embedded::CloseStepOutcome step);
CloseMonthReport close_month_report_to_py(embedded::MonthCloseReport report);

ExchangeRate exchange_rate_to_py(core::ExchangeRate rate);
ConversionResult conversion_result_to_py(const core::ConversionResult& result);
StoreCurrencySettings store_currency_settings_to_py(const core::StoreCurrencySettings& settings);
ItemCost item_cost_to_py(core::ItemCost cost);
InventoryValuation inventory_valuation_to_py(const core::InventoryValuation& valuation);

}  // namespace veltrane::python
