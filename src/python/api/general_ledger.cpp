/*
 * Binds the general ledger to Python as GeneralLedgerApi, covering accounts and the chart of
 * accounts, journal entries, the trial balance, accounting periods, foreign-currency revaluation
 * and the month-end close. Plain reads and writes parse their string arguments (UUIDs, ISO dates,
 * account type names), call the backend's general-ledger repository directly and convert each
 * result to a Python record. Revaluation and the month close go instead through embedded facade
 * functions, which also receive the store's event bus. Omitted month-close flags and the
 * trial-balance date are given concrete defaults here before the call.
 */
#include "python/api/general_ledger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/unicode.h"
#include "core/models/general_ledger.h"
#include "db/backend.h"
#include "db/repos/general_ledger.h"
#include "embedded/facade/general_ledger.h"
#include "embedded/facade/month_close.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/records/finance.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Named strictly, so that a misspelt type never files the account as an asset.
core::AccountType account_type_arg(const std::string& text) {
  // Lowercasing first lets mixed-case input such as "Asset" match, because the text is compared
  // against enum_text of each of the five types.
  const std::string lower = base::to_lower(text);
  for (auto type :
       {core::AccountType::kAsset, core::AccountType::kLiability, core::AccountType::kEquity,
        core::AccountType::kRevenue, core::AccountType::kExpense}) {
    if (lower == core::enum_text(type)) return type;
  }
  throw ArgumentError(
      "Invalid account_type (expected asset, liability, equity, revenue, or expense)");
}

// An empty optional maps to an empty result without calling the converter, and a found account is
// moved into gl_account_to_py.
std::optional<GlAccount> optional_account(std::optional<core::GlAccount> account) {
  if (!account) return std::nullopt;
  return gl_account_to_py(std::move(*account));
}

std::vector<GlAccount> accounts_to_py(std::vector<core::GlAccount> accounts) {
  return each_to_py<GlAccount>(std::move(accounts), &gl_account_to_py);
}

GlAccount create_account(const GeneralLedgerApi& api, std::string account_number, std::string name,
                         std::string account_type, std::optional<std::string> description) {
  core::CreateGlAccount input;
  // The account type is parsed first, so an invalid type throws before any other argument is moved
  // into the input.
  input.account_type = account_type_arg(account_type);
  input.account_number = std::move(account_number);
  input.name = std::move(name);
  input.description = std::move(description);
  return gl_account_to_py(api.store().backend().general_ledger().create_account(input));
}

std::optional<GlAccount> get_account(const GeneralLedgerApi& api, std::string id) {
  const base::Uuid account_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return optional_account(api.store().backend().general_ledger().get_account(account_id));
}

std::optional<GlAccount> get_account_by_number(const GeneralLedgerApi& api,
                                               std::string account_number) {
  // The account number is passed exactly as typed, with no parsing or case folding, unlike the
  // account type.
  return optional_account(
      api.store().backend().general_ledger().get_account_by_number(account_number));
}

std::vector<GlAccount> list_accounts(const GeneralLedgerApi& api) {
  // An empty filter is passed, so Python callers cannot narrow the account list.
  return accounts_to_py(api.store().backend().general_ledger().list_accounts({}));
}

std::vector<GlAccount> initialize_chart_of_accounts(const GeneralLedgerApi& api) {
  return accounts_to_py(api.store().backend().general_ledger().initialize_chart_of_accounts());
}

std::optional<JournalEntry> get_journal_entry(const GeneralLedgerApi& api, std::string id) {
  const base::Uuid entry_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  std::optional<core::JournalEntry> entry =
      api.store().backend().general_ledger().get_journal_entry(entry_id);
  // A missing entry returns an empty optional instead of raising.
  if (!entry) return std::nullopt;
  return journal_entry_to_py(std::move(*entry));
}

JournalEntry post_journal_entry(const GeneralLedgerApi& api, std::string id,
                                std::string posted_by) {
  const base::Uuid entry_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return journal_entry_to_py(
      api.store().backend().general_ledger().post_journal_entry(entry_id, posted_by));
}

// A malformed date is refused rather than read as today.
TrialBalance get_trial_balance(const GeneralLedgerApi& api, std::optional<std::string> as_of_date) {
  const base::Date as_of =
      as_of_date ? parse_date_arg(*as_of_date, "as_of_date") : base::default_clock().now().date();
  return trial_balance_to_py(api.store().backend().general_ledger().trial_balance(as_of));
}

GlPeriod create_period(const GeneralLedgerApi& api, std::string period_name,
                       std::int32_t fiscal_year, std::int32_t period_number, std::string start_date,
                       std::string end_date) {
  core::CreateGlPeriod input;
  // The start date is parsed before the end date, so when both are malformed the error names
  // start_date.
  input.start_date = parse_date_arg(start_date, "start_date");
  input.end_date = parse_date_arg(end_date, "end_date");
  input.period_name = std::move(period_name);
  input.fiscal_year = fiscal_year;
  input.period_number = period_number;
  return gl_period_to_py(api.store().backend().general_ledger().create_period(input));
}

GlPeriod open_period(const GeneralLedgerApi& api, std::string id) {
  const base::Uuid period_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  return gl_period_to_py(api.store().backend().general_ledger().open_period(period_id));
}

RevaluationResult revalue(const GeneralLedgerApi& api, std::string as_of_date,
                          std::optional<std::string> base_currency) {
  // The date is held in an optional only so it can be assigned inside the try. Once control is
  // past the try it is always set, and the dereference below relies on that.
  std::optional<base::Date> as_of;
  try {
    as_of = parse_date_arg(as_of_date, "as_of_date");
  } catch (const ArgumentError&) {
    throw ArgumentError("Invalid date format");
  }
  std::optional<core::Currency> base;
  // Without base_currency the optional stays empty, and the docstring leaves the choice to the
  // store's configured base currency.
  if (base_currency) {
    base = enum_arg_or<core::Currency>(*base_currency, "Invalid base currency code");
  }
  return revaluation_result_to_py(
      embedded::revalue_and_publish(api.store().backend(), api.store().event_bus(), *as_of, base));
}

CloseMonthReport close_month(const GeneralLedgerApi& api, std::string period_id,
                             std::optional<bool> dry_run, std::optional<bool> skip_depreciation,
                             std::optional<bool> skip_revenue_recognition,
                             std::optional<bool> skip_fx_revaluation,
                             std::optional<bool> skip_period_close,
                             std::optional<std::string> closed_by) {
  // The period id is parsed first, so a bad id fails before any option is read.
  const base::Uuid id = parse_uuid_arg(period_id, "", UuidFault::kOmitted);
  embedded::MonthCloseOptions options;
  // Each omitted flag becomes false, so a bare call is a real run that performs every step:
  // depreciation, revenue recognition, FX revaluation and period close.
  options.dry_run = dry_run.value_or(false);
  options.skip_depreciation = skip_depreciation.value_or(false);
  options.skip_revenue_recognition = skip_revenue_recognition.value_or(false);
  options.skip_fx_revaluation = skip_fx_revaluation.value_or(false);
  options.skip_period_close = skip_period_close.value_or(false);
  // closed_by is set only when given; otherwise MonthCloseOptions keeps its own default.
  if (closed_by) options.closed_by = std::move(*closed_by);
  return close_month_report_to_py(
      embedded::close_month(api.store().backend(), api.store().event_bus(), id, options));
}

// Most entries carry only a signature. initialize_chart_of_accounts adds a docstring, and the last
// four entries add both a docstring and a short label.
constexpr MethodDef kGeneralLedgerMethods[] = {
    api_method<&create_account,
               "create_account($self, account_number, name, account_type, "
               "description=None)\n--\n\n">(),
    api_method<&get_account, "get_account($self, id)\n--\n\n">(),
    api_method<&get_account_by_number, "get_account_by_number($self, account_number)\n--\n\n">(),
    api_method<&list_accounts, "list_accounts($self)\n--\n\n">(),
    api_method<&initialize_chart_of_accounts,
               "initialize_chart_of_accounts($self)\n--\n\n"
               "Initialize the standard chart of accounts.">(),
    api_method<&get_journal_entry, "get_journal_entry($self, id)\n--\n\n">(),
    api_method<&post_journal_entry, "post_journal_entry($self, id, posted_by)\n--\n\n">(),
    api_method<&get_trial_balance, "get_trial_balance($self, as_of_date=None)\n--\n\n">(),
    api_method<&create_period,
               "create_period($self, period_name, fiscal_year, period_number, start_date, "
               "end_date)\n--\n\n"
               "Create an accounting period. Dates are ISO strings (YYYY-MM-DD).",
               "create period">(),
    api_method<&open_period,
               "open_period($self, id)\n--\n\n"
               "Open a period (transition from future to open).",
               "open period">(),
    api_method<&revalue,
               "revalue($self, as_of_date, base_currency=None)\n--\n\n"
               "Revalue foreign-currency account balances at the as-of exchange rate.\n\n"
               "`as_of_date` is an ISO date (YYYY-MM-DD); `base_currency` defaults to the\n"
               "store's configured base currency.",
               "revalue">(),
    api_method<&close_month,
               "close_month($self, period_id, dry_run=None, skip_depreciation=None, "
               "skip_revenue_recognition=None, skip_fx_revaluation=None, "
               "skip_period_close=None, closed_by=None)\n--\n\n"
               "Close the month: post scheduled depreciation, recognize revenue\n"
               "through period end, revalue foreign-currency balances, then run the\n"
               "period close (closing entries + close period).\n\n"
               "Pass `dry_run=True` to compute per-step counts and amounts without\n"
               "writing anything.",
               "close month">(),
};

}  // namespace

// Registers GeneralLedgerApi with an empty class docstring and the method table above.
constinit ClassDef GeneralLedgerApi::py_class =
    module_made_class<GeneralLedgerApi>("GeneralLedgerApi", "", kGeneralLedgerMethods);

}  // namespace veltrane::python
