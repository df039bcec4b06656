/*
 * Defines the Python record classes for fixed assets and depreciation, revenue recognition, the
 * general ledger, FX revaluation, month-end close, currency and costing, and the functions that
 * turn core models into them. Each kFooFields table binds a struct member to a Python attribute
 * name, with an optional value form and doc string. record_class joins a table with a class name
 * and docstring into that type's constinit py_class. The *_to_py converters mostly take core
 * models by value and move strings out. They flatten tagged method variants into a name plus
 * optional parameters and compute derived amounts such as book value, deferred revenue and
 * recognized totals inside core::with_decimal_errors.
 */
#include "python/records/finance.h"

#include <utility>

#include "core/decimal_guard.h"
#include "core/models/cost_accounting.h"
#include "core/models/currency.h"
#include "core/models/fixed_asset.h"
#include "core/models/general_ledger.h"
#include "core/models/revenue_recognition.h"
#include "embedded/facade/month_close.h"
#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using Float = form::DecimalFloat;
using CurrencyCode = form::Enum<core::Currency, EnumStyle::kText>;
using RoundingText = form::Enum<core::RoundingMode, EnumStyle::kText>;

using Exact = form::DecimalText;
using OptionalExact = form::Optional<form::DecimalText>;

// Doc strings reused across several field tables, so every ISO date, exact amount and depreciation
// method attribute carries the same wording.
constexpr char kIsoDate[] = "ISO date (YYYY-MM-DD)";
constexpr char kExactDoc[] = "Exact decimal string";
constexpr char kMethodDoc[] = "straight_line, declining_balance, units_of_production";

// Each entry binds a member pointer to an attribute name. The optional second template argument
// picks the value form, here Exact for the Decimal amounts, and fields without one take the
// default form for their member type.
constexpr FieldDef kAssetDisposalFields[] = {
    field<&AssetDisposal::disposal_date>("disposal_date", kIsoDate),
    field<&AssetDisposal::proceeds, Exact>("proceeds", kExactDoc),
    field<&AssetDisposal::book_value_at_disposal, Exact>("book_value_at_disposal", kExactDoc),
    field<&AssetDisposal::gain_loss, Exact>("gain_loss",
                                            "Exact decimal string: proceeds - book value"),
    field<&AssetDisposal::notes>("notes"),
};

// depreciation_method holds the plain name produced by depreciation_method_to_py_parts.
// declining_balance_rate uses OptionalExact so the rate may be absent, and category and status use
// the kText enum style.
constexpr FieldDef kFixedAssetFields[] = {
    field<&FixedAsset::id>("id"),
    field<&FixedAsset::asset_number>("asset_number"),
    field<&FixedAsset::name>("name"),
    field<&FixedAsset::description>("description"),
    field<&FixedAsset::category, form::Enum<core::FixedAssetCategory, EnumStyle::kText>>(
        "category"),
    field<&FixedAsset::acquisition_date>("acquisition_date", kIsoDate),
    field<&FixedAsset::acquisition_cost, Exact>("acquisition_cost", kExactDoc),
    field<&FixedAsset::salvage_value, Exact>("salvage_value", kExactDoc),
    field<&FixedAsset::useful_life_months>("useful_life_months"),
    field<&FixedAsset::depreciation_method>("depreciation_method", kMethodDoc),
    field<&FixedAsset::declining_balance_rate, OptionalExact>(
        "declining_balance_rate", "Set when depreciation_method is declining_balance"),
    field<&FixedAsset::status, form::Enum<core::FixedAssetStatus, EnumStyle::kText>>(
        "status", "draft, in_service, fully_depreciated, disposed, written_off"),
    field<&FixedAsset::in_service_date>("in_service_date", kIsoDate),
    field<&FixedAsset::location_id>("location_id"),
    field<&FixedAsset::asset_account_id>("asset_account_id"),
    field<&FixedAsset::accumulated_depreciation_account_id>("accumulated_depreciation_account_id"),
    field<&FixedAsset::depreciation_expense_account_id>("depreciation_expense_account_id"),
    field<&FixedAsset::accumulated_depreciation, Exact>("accumulated_depreciation", kExactDoc),
    field<&FixedAsset::book_value, Exact>(
        "book_value", "Exact decimal string: acquisition_cost - accumulated_depreciation"),
    field<&FixedAsset::currency>("currency"),
    field<&FixedAsset::disposal>("disposal"),
    field<&FixedAsset::created_at>("created_at"),
    field<&FixedAsset::updated_at>("updated_at"),
};

// Per-period amounts that depreciation_schedule_to_py copies field by field from the core entries.
// All three amounts are exact strings.
constexpr FieldDef kDepreciationEntryFields[] = {
    field<&DepreciationEntry::period>("period"),
    field<&DepreciationEntry::amount, Exact>("amount", kExactDoc),
    field<&DepreciationEntry::accumulated, Exact>("accumulated", kExactDoc),
    field<&DepreciationEntry::book_value, Exact>("book_value", kExactDoc),
    field<&DepreciationEntry::status, form::Enum<core::DepreciationEntryStatus, EnumStyle::kText>>(
        "status", "scheduled or posted"),
};

// The method and rate come from the same flattening FixedAsset uses, so both records describe a
// method identically. entries holds DepreciationEntry records.
constexpr FieldDef kDepreciationScheduleFields[] = {
    field<&DepreciationSchedule::asset_id>("asset_id"),
    field<&DepreciationSchedule::method>("method", kMethodDoc),
    field<&DepreciationSchedule::declining_balance_rate, OptionalExact>(
        "declining_balance_rate", "Set when method is declining_balance"),
    field<&DepreciationSchedule::entries>("entries"),
    field<&DepreciationSchedule::total_depreciation, Exact>("total_depreciation", kExactDoc),
};

// The method's name and, for declining balance, its rate.
std::pair<std::string, std::optional<base::Decimal>> depreciation_method_to_py_parts(
    const core::DepreciationMethod& method) {
  // Straight line breaks to the shared return below, so any kind that matches no case also reads
  // as straight_line. Example: declining balance with rate 0.25 yields {"declining_balance",
  // 0.25}, while units of production yields its name and no rate even if method.rate holds a
  // value.
  switch (method.kind) {
    case core::DepreciationMethod::Kind::kDecliningBalance:
      return {"declining_balance", method.rate};
    case core::DepreciationMethod::Kind::kUnitsOfProduction:
      return {"units_of_production", std::nullopt};
    case core::DepreciationMethod::Kind::kStraightLine:
      break;
  }
  return {"straight_line", std::nullopt};
}

constexpr char kRecognitionDoc[] = "point_in_time, ratable_over_time, milestone";
constexpr char kRatableDateDoc[] = "ISO date (YYYY-MM-DD); set for ratable_over_time";

// deferred_amount is computed in performance_obligations_to_py_list rather than copied.
// recognition_method, recognition_start and recognition_end are the three parts from
// recognition_method_to_py_parts.
constexpr FieldDef kPerformanceObligationFields[] = {
    field<&PerformanceObligation::id>("id"),
    field<&PerformanceObligation::contract_id>("contract_id"),
    field<&PerformanceObligation::description>("description"),
    field<&PerformanceObligation::standalone_selling_price, OptionalExact>(
        "standalone_selling_price", kExactDoc),
    field<&PerformanceObligation::allocated_amount, Exact>("allocated_amount", kExactDoc),
    field<&PerformanceObligation::recognition_method>("recognition_method", kRecognitionDoc),
    field<&PerformanceObligation::recognition_start>("recognition_start", kRatableDateDoc),
    field<&PerformanceObligation::recognition_end>("recognition_end", kRatableDateDoc),
    field<&PerformanceObligation::recognized_amount, Exact>("recognized_amount", kExactDoc),
    field<&PerformanceObligation::deferred_amount, Exact>(
        "deferred_amount", "Exact decimal string: allocated_amount - recognized_amount"),
    field<&PerformanceObligation::created_at>("created_at"),
    field<&PerformanceObligation::updated_at>("updated_at"),
};

// total_recognized and deferred_balance are computed in revenue_contract_to_py from the
// obligations and the transaction price, not copied from the core contract.
constexpr FieldDef kRevenueContractFields[] = {
    field<&RevenueContract::id>("id"),
    field<&RevenueContract::contract_number>("contract_number"),
    field<&RevenueContract::customer_id>("customer_id"),
    field<&RevenueContract::order_id>("order_id"),
    field<&RevenueContract::invoice_id>("invoice_id"),
    field<&RevenueContract::transaction_price, Exact>("transaction_price", kExactDoc),
    field<&RevenueContract::currency>("currency"),
    field<&RevenueContract::status, form::Enum<core::RevenueContractStatus, EnumStyle::kText>>(
        "status", "draft, active, completed, cancelled"),
    field<&RevenueContract::effective_date>("effective_date", kIsoDate),
    field<&RevenueContract::obligations>("obligations"),
    field<&RevenueContract::total_recognized, Exact>(
        "total_recognized", "Exact decimal string: total recognized across obligations"),
    field<&RevenueContract::deferred_balance, Exact>(
        "deferred_balance", "Exact decimal string: transaction_price - total_recognized"),
    field<&RevenueContract::created_at>("created_at"),
    field<&RevenueContract::updated_at>("updated_at"),
};

// The entry status uses kText. period_start is a date field separate from the period label.
constexpr FieldDef kRevenueScheduleEntryFields[] = {
    field<&RevenueScheduleEntry::period>("period"),
    field<&RevenueScheduleEntry::period_start>(
        "period_start", "ISO date (YYYY-MM-DD): first day of the entry's month"),
    field<&RevenueScheduleEntry::amount, Exact>("amount", kExactDoc),
    field<&RevenueScheduleEntry::status, form::Enum<core::RevenueEntryStatus, EnumStyle::kText>>(
        "status", "deferred or recognized"),
};

// recognized_total and deferred_total are filled by revenue_entries_total, but total_amount is
// copied, so total_amount need not equal their sum.
constexpr FieldDef kRevenueScheduleFields[] = {
    field<&RevenueSchedule::obligation_id>("obligation_id"),
    field<&RevenueSchedule::method>("method", kRecognitionDoc),
    field<&RevenueSchedule::recognition_start>("recognition_start", kRatableDateDoc),
    field<&RevenueSchedule::recognition_end>("recognition_end", kRatableDateDoc),
    field<&RevenueSchedule::entries>("entries"),
    field<&RevenueSchedule::total_amount, Exact>("total_amount", kExactDoc),
    field<&RevenueSchedule::recognized_total, Exact>(
        "recognized_total", "Exact decimal string: sum of recognized entries"),
    field<&RevenueSchedule::deferred_total, Exact>("deferred_total",
                                                   "Exact decimal string: sum of deferred entries"),
};

// Flattened RecognitionMethod. start and end are set only for ratable_over_time and stay empty for
// the other two names.
struct RecognitionParts {
  std::string name;
  std::optional<base::Date> start;
  std::optional<base::Date> end;
};

// Point in time breaks to the shared return, so it and any unmatched kind give point_in_time with
// no dates. Milestone also drops the dates, and only the ratable case passes start and end through
// unchanged.
RecognitionParts recognition_method_to_py_parts(const core::RecognitionMethod& method) {
  switch (method.kind) {
    case core::RecognitionMethod::Kind::kRatableOverTime:
      return {"ratable_over_time", method.start, method.end};
    case core::RecognitionMethod::Kind::kMilestone:
      return {"milestone", std::nullopt, std::nullopt};
    case core::RecognitionMethod::Kind::kPointInTime:
      break;
  }
  return {"point_in_time", std::nullopt, std::nullopt};
}

// GL records use the Float form for money and the kName enum style, unlike the exact-regime tables
// above, which use Exact and kText.
constexpr FieldDef kGlAccountFields[] = {
    field<&GlAccount::id>("id"),
    field<&GlAccount::account_number>("account_number"),
    field<&GlAccount::name>("name"),
    field<&GlAccount::account_type, form::Enum<core::AccountType, EnumStyle::kName>>(
        "account_type"),
    field<&GlAccount::current_balance, Float>("current_balance"),
    field<&GlAccount::status, form::Enum<core::AccountStatus, EnumStyle::kName>>("status"),
};

constexpr FieldDef kJournalEntryFields[] = {
    field<&JournalEntry::id>("id"),
    field<&JournalEntry::entry_number>("entry_number"),
    field<&JournalEntry::description>("description"),
    field<&JournalEntry::status, form::Enum<core::JournalEntryStatus, EnumStyle::kName>>("status"),
    field<&JournalEntry::entry_date>("entry_date"),
};

// is_balanced is copied in trial_balance_to_py, not recomputed from the two totals.
constexpr FieldDef kTrialBalanceFields[] = {
    field<&TrialBalance::total_debits, Float>("total_debits"),
    field<&TrialBalance::total_credits, Float>("total_credits"),
    field<&TrialBalance::is_balanced>("is_balanced"),
};

using PeriodStatusText = form::Enum<core::PeriodStatus, EnumStyle::kText>;

// status shares PeriodStatusText with CloseMonthReport::period_status, so a period and a close
// report spell statuses the same way.
constexpr FieldDef kGlPeriodFields[] = {
    field<&GlPeriod::id>("id"),
    field<&GlPeriod::period_name>("period_name"),
    field<&GlPeriod::fiscal_year>("fiscal_year"),
    field<&GlPeriod::period_number>("period_number"),
    field<&GlPeriod::start_date>("start_date", kIsoDate),
    field<&GlPeriod::end_date>("end_date", kIsoDate),
    field<&GlPeriod::status, PeriodStatusText>("status",
                                               "One of `future`, `open`, `closed`, `locked`"),
    field<&GlPeriod::closed_by>("closed_by"),
};

// Every money column is an exact string. revaluation_result_to_py copies the values from the core
// line in declaration order.
constexpr FieldDef kRevaluationLineFields[] = {
    field<&RevaluationLine::account_id>("account_id"),
    field<&RevaluationLine::account_number>("account_number"),
    field<&RevaluationLine::account_name>("account_name"),
    field<&RevaluationLine::currency>("currency"),
    field<&RevaluationLine::normal_balance, form::Enum<core::NormalBalance, EnumStyle::kText>>(
        "normal_balance", "Side that increases this account: debit or credit"),
    field<&RevaluationLine::foreign_balance, Exact>("foreign_balance", kExactDoc),
    field<&RevaluationLine::carrying_value, Exact>("carrying_value", kExactDoc),
    field<&RevaluationLine::rate, Exact>("rate", kExactDoc),
    field<&RevaluationLine::revalued_value, Exact>("revalued_value", kExactDoc),
    field<&RevaluationLine::adjustment, Exact>("adjustment", kExactDoc),
    field<&RevaluationLine::unrealized_gain_loss, Exact>("unrealized_gain_loss", kExactDoc),
};

// journal_entry is optional and is filled through journal_entry_to_py only when the core result
// has one.
constexpr FieldDef kRevaluationResultFields[] = {
    field<&RevaluationResult::as_of_date>("as_of_date", kIsoDate),
    field<&RevaluationResult::base_currency>("base_currency"),
    field<&RevaluationResult::total_unrealized_gain_loss, Exact>("total_unrealized_gain_loss",
                                                                 kExactDoc),
    field<&RevaluationResult::lines>("lines"),
    field<&RevaluationResult::journal_entry>(
        "journal_entry", "Balanced adjusting entry; None when no adjustment was required."),
};

// status is a plain string chosen in close_month_step_to_py rather than an enum form. entry_count
// is the clamped signed value built there.
constexpr FieldDef kCloseMonthStepFields[] = {
    field<&CloseMonthStep::status>("status", "One of `executed`, `skipped`, `dry_run`"),
    field<&CloseMonthStep::entry_count>("entry_count",
                                        "Entries posted (or that would be posted in a dry run)"),
    field<&CloseMonthStep::total_amount, Exact>("total_amount", kExactDoc),
    field<&CloseMonthStep::warnings>("warnings", "Per-item failures that did not abort the close"),
};

// The four step records follow the order depreciation, revenue recognition, FX revaluation, period
// close, and close_month_report_to_py builds them in that same order.
constexpr FieldDef kCloseMonthReportFields[] = {
    field<&CloseMonthReport::period_id>("period_id"),
    field<&CloseMonthReport::period_name>("period_name"),
    field<&CloseMonthReport::dry_run>("dry_run"),
    field<&CloseMonthReport::depreciation>("depreciation",
                                           "Step 1: scheduled depreciation due through period end"),
    field<&CloseMonthReport::revenue_recognition>(
        "revenue_recognition", "Step 2: deferred revenue recognized through period end"),
    field<&CloseMonthReport::fx_revaluation>("fx_revaluation",
                                             "Step 3: FX revaluation as of period end"),
    field<&CloseMonthReport::period_close>("period_close",
                                           "Step 4: closing entries + close period"),
    field<&CloseMonthReport::closing_entry>(
        "closing_entry", "Posted closing entry; None for dry runs or skipped closes"),
    field<&CloseMonthReport::period_status, PeriodStatusText>(
        "period_status", "Period status after the run (`closed` after a real close)"),
};

// Both currencies go through CurrencyCode, the kText enum form over core::Currency, while rate
// uses Float.
constexpr FieldDef kExchangeRateFields[] = {
    field<&ExchangeRate::id>("id"),
    field<&ExchangeRate::base_currency, CurrencyCode>("base_currency"),
    field<&ExchangeRate::quote_currency, CurrencyCode>("quote_currency"),
    field<&ExchangeRate::rate, Float>("rate"),
    field<&ExchangeRate::source>("source"),
    field<&ExchangeRate::rate_at>("rate_at"),
    field<&ExchangeRate::created_at>("created_at"),
    field<&ExchangeRate::updated_at>("updated_at"),
};

// All amounts and rates are Float. inverse_rate is copied from the core result, not derived from
// rate here.
constexpr FieldDef kConversionResultFields[] = {
    field<&ConversionResult::original_amount, Float>("original_amount"),
    field<&ConversionResult::original_currency, CurrencyCode>("original_currency"),
    field<&ConversionResult::converted_amount, Float>("converted_amount"),
    field<&ConversionResult::target_currency, CurrencyCode>("target_currency"),
    field<&ConversionResult::rate, Float>("rate"),
    field<&ConversionResult::inverse_rate, Float>("inverse_rate"),
    field<&ConversionResult::rate_at>("rate_at"),
};

// enabled_currencies has no form argument because store_currency_settings_to_py has already turned
// each currency into text. rounding_mode uses RoundingText.
constexpr FieldDef kStoreCurrencySettingsFields[] = {
    field<&StoreCurrencySettings::base_currency, CurrencyCode>("base_currency"),
    field<&StoreCurrencySettings::enabled_currencies>("enabled_currencies"),
    field<&StoreCurrencySettings::auto_convert>("auto_convert"),
    field<&StoreCurrencySettings::rounding_mode, RoundingText>("rounding_mode"),
};

// Every cost component uses Float, and this table and the valuation table below carry no doc
// strings.
constexpr FieldDef kItemCostFields[] = {
    field<&ItemCost::sku>("sku"),
    field<&ItemCost::standard_cost, Float>("standard_cost"),
    field<&ItemCost::average_cost, Float>("average_cost"),
    field<&ItemCost::last_cost, Float>("last_cost"),
    field<&ItemCost::material_cost, Float>("material_cost"),
    field<&ItemCost::labor_cost, Float>("labor_cost"),
    field<&ItemCost::overhead_cost, Float>("overhead_cost"),
};

constexpr FieldDef kInventoryValuationFields[] = {
    field<&InventoryValuation::total_value, Float>("total_value"),
    field<&InventoryValuation::total_quantity, Float>("total_quantity"),
    field<&InventoryValuation::average_unit_cost, Float>("average_unit_cost"),
};

}  // namespace

// constinit forces constant initialization, so these descriptors are ready before any dynamic
// initializer could read them. Each pairs a struct with its field table, a Python class name and a
// docstring.
constinit ClassDef AssetDisposal::py_class = record_class<AssetDisposal, kAssetDisposalFields>(
    "AssetDisposal", "A recorded asset disposal. Money values are exact decimal strings.");
constinit ClassDef FixedAsset::py_class = record_class<FixedAsset, kFixedAssetFields>(
    "FixedAsset", "A fixed asset. Money values are exact decimal strings.");
constinit ClassDef DepreciationEntry::py_class =
    record_class<DepreciationEntry, kDepreciationEntryFields>(
        "DepreciationEntry",
        "One period in a depreciation schedule. Money values are decimal strings.");
constinit ClassDef DepreciationSchedule::py_class =
    record_class<DepreciationSchedule, kDepreciationScheduleFields>(
        "DepreciationSchedule", "A depreciation schedule for a fixed asset.");
constinit ClassDef PerformanceObligation::py_class =
    record_class<PerformanceObligation, kPerformanceObligationFields>(
        "PerformanceObligation",
        "A performance obligation. Money values are exact decimal strings.");
constinit ClassDef RevenueContract::py_class =
    record_class<RevenueContract, kRevenueContractFields>(
        "RevenueContract", "A revenue contract (ASC 606). Money values are exact decimal strings.");
constinit ClassDef RevenueScheduleEntry::py_class =
    record_class<RevenueScheduleEntry, kRevenueScheduleEntryFields>(
        "RevenueScheduleEntry", "One entry in a revenue recognition schedule.");
constinit ClassDef RevenueSchedule::py_class =
    record_class<RevenueSchedule, kRevenueScheduleFields>(
        "RevenueSchedule", "A revenue recognition schedule for an obligation.");
// GlAccount, JournalEntry, TrialBalance, ItemCost and InventoryValuation are registered with a
// name only and no docstring.
constinit ClassDef GlAccount::py_class = record_class<GlAccount, kGlAccountFields>("GlAccount");
constinit ClassDef JournalEntry::py_class =
    record_class<JournalEntry, kJournalEntryFields>("JournalEntry");
constinit ClassDef TrialBalance::py_class =
    record_class<TrialBalance, kTrialBalanceFields>("TrialBalance");
constinit ClassDef GlPeriod::py_class =
    record_class<GlPeriod, kGlPeriodFields>("GlPeriod", "An accounting period.");
constinit ClassDef RevaluationLine::py_class =
    record_class<RevaluationLine, kRevaluationLineFields>(
        "RevaluationLine", "One revalued account line. Money values are exact decimal strings.");
constinit ClassDef RevaluationResult::py_class =
    record_class<RevaluationResult, kRevaluationResultFields>("RevaluationResult",
                                                              "Result of an FX revaluation run.");
constinit ClassDef CloseMonthStep::py_class = record_class<CloseMonthStep, kCloseMonthStepFields>(
    "CloseMonthStep", "One step of a month-end close run.");
constinit ClassDef CloseMonthReport::py_class =
    record_class<CloseMonthReport, kCloseMonthReportFields>("CloseMonthReport",
                                                            "Report from a month-end close run.");
constinit ClassDef ExchangeRate::py_class = record_class<ExchangeRate, kExchangeRateFields>(
    "ExchangeRate", "Exchange rate between currencies.");
constinit ClassDef ConversionResult::py_class =
    record_class<ConversionResult, kConversionResultFields>("ConversionResult",
                                                            "Result of a currency conversion.");
constinit ClassDef StoreCurrencySettings::py_class =
    record_class<StoreCurrencySettings, kStoreCurrencySettingsFields>("StoreCurrencySettings",
                                                                      "Store currency settings.");
constinit ClassDef ItemCost::py_class = record_class<ItemCost, kItemCostFields>("ItemCost");
constinit ClassDef InventoryValuation::py_class =
    record_class<InventoryValuation, kInventoryValuationFields>("InventoryValuation");

// Flattens the depreciation method first, then copies the optional disposal and moves its notes
// out of the by-value argument. With no core disposal, the record's disposal stays empty.
FixedAsset fixed_asset_to_py(core::FixedAsset a) {
  auto [method, rate] = depreciation_method_to_py_parts(a.depreciation_method);
  std::optional<AssetDisposal> disposal;
  if (a.disposal) {
    disposal = AssetDisposal{a.disposal->disposal_date, a.disposal->proceeds,
                             a.disposal->book_value_at_disposal, a.disposal->gain_loss,
                             std::move(a.disposal->notes)};
  }
  // Computed into a local before the initializer below moves strings out of a. The value comes
  // from the core book_value method rather than from a stored field.
  const base::Decimal book_value = a.book_value();
  // Positional aggregate initialization, so the values must follow the declaration order of the
  // FixedAsset record. The flattened name and rate fill the depreciation_method and
  // declining_balance_rate slots.
  return FixedAsset{a.id,
                    std::move(a.asset_number),
                    std::move(a.name),
                    std::move(a.description),
                    a.category,
                    a.acquisition_date,
                    a.acquisition_cost,
                    a.salvage_value,
                    a.useful_life_months,
                    std::move(method),
                    rate,
                    a.status,
                    a.in_service_date,
                    a.location_id,
                    a.asset_account_id,
                    a.accumulated_depreciation_account_id,
                    a.depreciation_expense_account_id,
                    a.accumulated_depreciation,
                    book_value,
                    a.currency,
                    std::move(disposal),
                    a.created_at,
                    a.updated_at};
}

// Starts with an empty entries vector, reserves the exact count, then appends one record per core
// entry in the same order. total_depreciation is copied, not summed from the entries.
DepreciationSchedule depreciation_schedule_to_py(core::DepreciationSchedule s) {
  auto [method, rate] = depreciation_method_to_py_parts(s.method);
  DepreciationSchedule out{s.asset_id, std::move(method), rate, {}, s.total_depreciation};
  out.entries.reserve(s.entries.size());
  for (const core::DepreciationEntry& e : s.entries) {
    out.entries.push_back(
        DepreciationEntry{e.period, e.amount, e.accumulated, e.book_value, e.status});
  }
  return out;
}

// Takes the vector by value so each obligation's description can be moved into its record. The
// recognition method is flattened separately for each obligation.
std::vector<PerformanceObligation> performance_obligations_to_py_list(
    std::vector<core::PerformanceObligation> obligations) {
  std::vector<PerformanceObligation> out;
  out.reserve(obligations.size());
  for (core::PerformanceObligation& o : obligations) {
    RecognitionParts parts = recognition_method_to_py_parts(o.recognition_method);
    // Example: allocated 1200 and recognized 300 give deferred 900. The subtraction runs inside
    // core::with_decimal_errors, like the other Decimal sums in this file.
    const base::Decimal deferred =
        core::with_decimal_errors([&] { return o.allocated_amount - o.recognized_amount; });
    out.push_back(PerformanceObligation{o.id, o.contract_id, std::move(o.description),
                                        o.standalone_selling_price, o.allocated_amount,
                                        std::move(parts.name), parts.start, parts.end,
                                        o.recognized_amount, deferred, o.created_at, o.updated_at});
  }
  return out;
}

// Both totals start as default-constructed Decimals and are filled inside a single
// with_decimal_errors call whose lambda returns nothing.
RevenueContract revenue_contract_to_py(core::RevenueContract c) {
  base::Decimal recognized;
  base::Decimal deferred;
  // This loop reads c.obligations, so it must run before that vector is moved into
  // performance_obligations_to_py_list below. Example: price 1000 with obligations recognized 200
  // and 150 gives recognized 350 and deferred 650. With no obligations, recognized keeps its
  // default and deferred is price minus it.
  core::with_decimal_errors([&] {
    for (const core::PerformanceObligation& o : c.obligations) {
      recognized = recognized + o.recognized_amount;
    }
    deferred = c.transaction_price - recognized;
  });
  return RevenueContract{c.id,
                         std::move(c.contract_number),
                         c.customer_id,
                         c.order_id,
                         c.invoice_id,
                         c.transaction_price,
                         c.currency,
                         c.status,
                         c.effective_date,
                         performance_obligations_to_py_list(std::move(c.obligations)),
                         recognized,
                         deferred,
                         c.created_at,
                         c.updated_at};
}

// Sums only the entries whose status equals the given status and skips the rest. Example: entries
// of 100 recognized, 100 deferred and 50 deferred give 100 for kRecognized and 150 for kDeferred.
base::Decimal revenue_entries_total(const core::RevenueSchedule& schedule,
                                    core::RevenueEntryStatus status) {
  return core::with_decimal_errors([&] {
    base::Decimal total;
    for (const core::RevenueScheduleEntry& e : schedule.entries) {
      if (e.status == status) total = total + e.amount;
    }
    return total;
  });
}

// Both totals are computed from s inside the initializer. Since s is only read and never moved,
// its entries can still be copied afterwards.
RevenueSchedule revenue_schedule_to_py(core::RevenueSchedule s) {
  RecognitionParts parts = recognition_method_to_py_parts(s.method);
  RevenueSchedule out{s.obligation_id,
                      std::move(parts.name),
                      parts.start,
                      parts.end,
                      {},
                      s.total_amount,
                      revenue_entries_total(s, core::RevenueEntryStatus::kRecognized),
                      revenue_entries_total(s, core::RevenueEntryStatus::kDeferred)};
  // Reserves the exact count, then copies entries in core order.
  out.entries.reserve(s.entries.size());
  for (const core::RevenueScheduleEntry& e : s.entries) {
    out.entries.push_back(RevenueScheduleEntry{e.period, e.period_start, e.amount, e.status});
  }
  return out;
}

GlAccount gl_account_to_py(core::GlAccount a) {
  return GlAccount{a.id,           std::move(a.account_number), std::move(a.name),
                   a.account_type, a.current_balance,           a.status};
}

JournalEntry journal_entry_to_py(core::JournalEntry e) {
  return JournalEntry{e.id, std::move(e.entry_number), std::move(e.description), e.status,
                      e.entry_date};
}

// Takes a const reference because nothing is moved; all three values are copied.
TrialBalance trial_balance_to_py(const core::TrialBalance& b) {
  return TrialBalance{b.total_debits, b.total_credits, b.is_balanced};
}

GlPeriod gl_period_to_py(core::GlPeriod p) {
  return GlPeriod{
      p.id,     std::move(p.period_name), p.fiscal_year, p.period_number, p.start_date, p.end_date,
      p.status, std::move(p.closed_by)};
}

// lines and journal_entry start empty. Each core line has its strings moved into a record, and the
// adjusting entry is converted only when present, so an absent core entry stays absent.
RevaluationResult revaluation_result_to_py(core::RevaluationResult r) {
  RevaluationResult out{r.as_of_date, r.base_currency, r.total_unrealized_gain_loss, {}, {}};
  out.lines.reserve(r.lines.size());
  for (core::RevaluationLine& l : r.lines) {
    out.lines.push_back(RevaluationLine{l.account_id, std::move(l.account_number),
                                        std::move(l.account_name), l.currency, l.normal_balance,
                                        l.foreign_balance, l.carrying_value, l.rate,
                                        l.revalued_value, l.adjustment, l.unrealized_gain_loss});
  }
  if (r.journal_entry) out.journal_entry = journal_entry_to_py(std::move(*r.journal_entry));
  return out;
}

CloseMonthStep close_month_step_to_py(embedded::CloseStepOutcome step) {
  // kMax is the largest int64 value. entry_count is compared as an unsigned count and clamped
  // before the signed cast so that large counts cannot wrap negative. Example: 12 stays 12, and
  // 18446744073709551615 becomes 9223372036854775807.
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  // Starts as skipped and is overwritten only for kExecuted or kDryRun, so every other status
  // reads skipped.
  const char* status = "skipped";
  if (step.status == embedded::CloseStepStatus::kExecuted) status = "executed";
  if (step.status == embedded::CloseStepStatus::kDryRun) status = "dry_run";
  return CloseMonthStep{
      status, static_cast<std::int64_t>(step.entry_count < kMax ? step.entry_count : kMax),
      step.total_amount, std::move(step.warnings)};
}

// The closing entry is converted only when present. Each of the four step outcomes is moved
// through close_month_step_to_py in the report's member order.
CloseMonthReport close_month_report_to_py(embedded::MonthCloseReport r) {
  std::optional<JournalEntry> closing;
  if (r.closing_entry) closing = journal_entry_to_py(std::move(*r.closing_entry));
  return CloseMonthReport{r.period_id,
                          std::move(r.period_name),
                          r.dry_run,
                          close_month_step_to_py(std::move(r.depreciation)),
                          close_month_step_to_py(std::move(r.revenue_recognition)),
                          close_month_step_to_py(std::move(r.fx_revaluation)),
                          close_month_step_to_py(std::move(r.period_close)),
                          std::move(closing),
                          r.period_status};
}

// Only source is moved; the ids, currencies, rate and timestamps are copied.
ExchangeRate exchange_rate_to_py(core::ExchangeRate r) {
  return ExchangeRate{r.id,      r.base_currency, r.quote_currency, r.rate, std::move(r.source),
                      r.rate_at, r.created_at,    r.updated_at};
}

ConversionResult conversion_result_to_py(const core::ConversionResult& r) {
  return ConversionResult{r.original_amount,
                          r.original_currency,
                          r.converted_amount,
                          r.target_currency,
                          r.rate,
                          r.inverse_rate,
                          r.rate_at};
}

// Reserves the exact count, then converts each enabled currency to text with core::enum_text in
// stored order. An empty set yields an empty list.
StoreCurrencySettings store_currency_settings_to_py(const core::StoreCurrencySettings& s) {
  StoreCurrencySettings out{s.base_currency, {}, s.auto_convert, s.rounding_mode};
  out.enabled_currencies.reserve(s.enabled_currencies.size());
  for (core::Currency currency : s.enabled_currencies) {
    out.enabled_currencies.emplace_back(core::enum_text(currency));
  }
  return out;
}

// Moves the sku out of the by-value argument and copies the six Float cost components in
// declaration order.
ItemCost item_cost_to_py(core::ItemCost c) {
  return ItemCost{std::move(c.sku), c.standard_cost, c.average_cost, c.last_cost,
                  c.material_cost,  c.labor_cost,    c.overhead_cost};
}

InventoryValuation inventory_valuation_to_py(const core::InventoryValuation& v) {
  return InventoryValuation{v.total_value, v.total_quantity, v.average_unit_cost};
}

}  // namespace veltrane::python
