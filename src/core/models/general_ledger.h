// General ledger model: accounts, periods, journal entries and their lines, the auto-posting
// configuration, report records, and the two rules the ledger's writers share (how a debit and
// a credit move an account of each type, and the lines of an FX revaluation entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/currency.h"
#include "core/enums/general_ledger.h"
#include "core/money.h"

namespace veltrane::core {

// The default currency of the CurrencyCode fields below; each call returns the same parsed code.
CurrencyCode usd_code();

// A chart-of-accounts entry that may point to a parent account; normal_balance is stored on the
// row beside account_type, and normal_balance_for gives the side each type implies.
struct GlAccount {
  base::Uuid id;
  std::string account_number;
  std::string name;
  std::optional<std::string> description;
  AccountType account_type = AccountType::kAsset;
  std::optional<AccountSubType> account_sub_type;
  std::optional<base::Uuid> parent_account_id;
  bool is_header = false;
  bool is_posting = true;
  NormalBalance normal_balance = NormalBalance::kDebit;
  CurrencyCode currency = usd_code();
  AccountStatus status = AccountStatus::kActive;
  // A stored figure; account_balance_by_type shows how one debit and credit pair would move it for
  // the account's type.
  base::Decimal current_balance;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Carries no normal_balance, status or current_balance, so the caller sets none of them.
struct CreateGlAccount {
  std::string account_number;
  std::string name;
  std::optional<std::string> description;
  AccountType account_type = AccountType::kAsset;
  std::optional<AccountSubType> account_sub_type;
  std::optional<base::Uuid> parent_account_id;
  std::optional<bool> is_header;   // false
  std::optional<bool> is_posting;  // true
  std::optional<CurrencyCode> currency;  // USD
};

// Has no account_type, currency or is_posting field, so this struct carries no change to them.
struct UpdateGlAccount {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<base::Uuid> parent_account_id;
  std::optional<AccountStatus> status;
};

struct GlAccountFilter {
  std::optional<AccountType> account_type;
  std::optional<AccountSubType> account_sub_type;
  std::optional<base::Uuid> parent_account_id;
  std::optional<AccountStatus> status;
  std::optional<bool> is_posting;
  std::optional<bool> is_header;
  std::optional<std::string> search;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// A numbered period of a fiscal year between two dates; closing and locking each keep who and when
// in their own optional pair, and a new period's status defaults to future.
struct GlPeriod {
  base::Uuid id;
  std::string period_name;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  base::Date start_date;
  base::Date end_date;
  PeriodStatus status = PeriodStatus::kFuture;
  std::optional<base::Timestamp> closed_at;
  std::optional<std::string> closed_by;
  std::optional<base::Timestamp> locked_at;
  std::optional<std::string> locked_by;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateGlPeriod {
  std::string period_name;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  base::Date start_date;
  base::Date end_date;
};

struct GlPeriodFilter {
  std::optional<std::int32_t> fiscal_year;
  std::optional<PeriodStatus> status;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// One line of an entry; is_valid_journal_line accepts an amount pair only when exactly one side is
// positive and the other zero, e.g. (100, 0) passes while (100, 5) and (0, 0) fail.
struct JournalEntryLine {
  base::Uuid id;
  base::Uuid journal_entry_id;
  std::int32_t line_number = 0;
  base::Uuid account_id;
  std::optional<std::string> account_number;
  std::optional<std::string> account_name;
  std::optional<std::string> description;
  base::Decimal debit_amount;
  base::Decimal credit_amount;
  CurrencyCode currency = usd_code();
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  base::Timestamp created_at;
};

// The totals and is_balanced are stored beside the lines; reversed_entry_id and reversing_entry_id
// are optional links to other entries.
struct JournalEntry {
  base::Uuid id;
  std::string entry_number;
  base::Date entry_date;
  base::Uuid period_id;
  JournalEntryType entry_type = JournalEntryType::kStandard;
  JournalEntrySource source = JournalEntrySource::kManual;
  std::optional<std::string> source_document_type;
  std::optional<base::Uuid> source_document_id;
  std::string description;
  base::Decimal total_debits;
  base::Decimal total_credits;
  bool is_balanced = true;
  JournalEntryStatus status = JournalEntryStatus::kDraft;
  std::optional<base::Timestamp> posted_at;
  std::optional<std::string> posted_by;
  std::optional<base::Uuid> reversed_entry_id;
  std::optional<base::Uuid> reversing_entry_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<JournalEntryLine> lines;
};

// Both amounts start at zero, the same default-built Decimal the ledger code compares against as
// zero, so a line sets only its one side, as fx_revaluation_lines does.
struct CreateJournalEntryLine {
  base::Uuid account_id;
  base::Decimal debit;
  base::Decimal credit;
  std::optional<std::string> description;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
};

// For a revaluation, the lines can come from fx_revaluation_lines, whose balancing line makes
// debits equal credits.
struct CreateJournalEntry {
  std::string description;
  std::vector<CreateJournalEntryLine> lines;
  base::Date entry_date;
  std::optional<JournalEntryType> entry_type;  // standard
  std::optional<std::string> source_document_type;
  std::optional<base::Uuid> source_document_id;
  std::optional<bool> auto_post;
};

struct JournalEntryFilter {
  std::optional<base::Uuid> period_id;
  std::optional<JournalEntryType> entry_type;
  std::optional<JournalEntrySource> source;
  std::optional<JournalEntryStatus> status;
  std::optional<base::Date> from_date;
  std::optional<base::Date> to_date;
  std::optional<std::string> source_document_type;
  std::optional<base::Uuid> source_document_id;
  std::optional<base::Uuid> account_id;
  std::optional<std::string> search;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Names the accounts automatic postings use: six are required and four optional,
// fx_gain_loss_account_id among the optional ones.
struct AutoPostingConfig {
  base::Uuid id;
  std::string config_name;
  base::Uuid cash_account_id;
  base::Uuid accounts_receivable_account_id;
  base::Uuid inventory_account_id;
  base::Uuid accounts_payable_account_id;
  std::optional<base::Uuid> unearned_revenue_account_id;
  base::Uuid sales_revenue_account_id;
  std::optional<base::Uuid> shipping_revenue_account_id;
  base::Uuid cogs_account_id;
  std::optional<base::Uuid> bad_debt_expense_account_id;
  std::optional<base::Uuid> fx_gain_loss_account_id;
  bool auto_post_depreciation = false;
  bool auto_post_revenue_recognition = false;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateAutoPostingConfig {
  std::string config_name;
  base::Uuid cash_account_id;
  base::Uuid accounts_receivable_account_id;
  base::Uuid inventory_account_id;
  base::Uuid accounts_payable_account_id;
  base::Uuid sales_revenue_account_id;
  base::Uuid cogs_account_id;
  std::optional<base::Uuid> unearned_revenue_account_id;
  std::optional<base::Uuid> shipping_revenue_account_id;
  std::optional<base::Uuid> bad_debt_expense_account_id;
  std::optional<base::Uuid> fx_gain_loss_account_id;
  bool auto_post_depreciation = false;
  bool auto_post_revenue_recognition = false;
};

// An account's balance split into a debit column and a credit column.
struct TrialBalanceLine {
  base::Uuid account_id;
  std::string account_number;
  std::string account_name;
  AccountType account_type = AccountType::kAsset;
  base::Decimal debit_balance;
  base::Decimal credit_balance;
};

// is_balanced is a stored flag beside the two totals, true by default.
struct TrialBalance {
  base::Date as_of_date;
  std::vector<TrialBalanceLine> lines;
  base::Decimal total_debits;
  base::Decimal total_credits;
  bool is_balanced = true;
};

// balance is one signed figure; by account_balance_by_type, 300 debit and 100 credit give 200 for
// an asset and -200 for a liability.
struct AccountBalanceLine {
  base::Uuid account_id;
  std::string account_number;
  std::string account_name;
  std::optional<AccountSubType> account_sub_type;
  base::Decimal balance;
};

// Asset, liability and equity lines as of one date, with a stored total per group.
struct BalanceSheetAccounts {
  base::Date as_of_date;
  std::vector<AccountBalanceLine> assets;
  std::vector<AccountBalanceLine> liabilities;
  std::vector<AccountBalanceLine> equity;
  base::Decimal total_assets;
  base::Decimal total_liabilities;
  base::Decimal total_equity;
};

// Revenue and expense lines over a date range, with their totals and net_income stored beside
// them.
struct AccountActivitySums {
  base::Date start_date;
  base::Date end_date;
  std::vector<AccountBalanceLine> revenue;
  std::vector<AccountBalanceLine> expenses;
  base::Decimal total_revenue;
  base::Decimal total_expenses;
  base::Decimal net_income;
};

// One foreign-currency account's revaluation; fx_revaluation_lines reads only account_id,
// account_number, currency, normal_balance and adjustment, and a zero adjustment yields no line.
struct RevaluationLine {
  base::Uuid account_id;
  std::string account_number;
  std::string account_name;
  CurrencyCode currency = usd_code();
  NormalBalance normal_balance = NormalBalance::kDebit;
  base::Decimal foreign_balance;
  base::Decimal carrying_value;
  base::Decimal rate;
  base::Decimal revalued_value;
  // Signed; together with normal_balance, its sign picks the posting side in fx_revaluation_lines.
  base::Decimal adjustment;
  base::Decimal unrealized_gain_loss;
};

// journal_entry is optional, so a result can carry revaluation lines with no entry attached.
struct RevaluationResult {
  base::Date as_of_date;
  CurrencyCode base_currency = usd_code();
  std::vector<RevaluationLine> lines;
  base::Decimal total_unrealized_gain_loss;
  std::optional<JournalEntry> journal_entry;
};

// The change of an account's balance for a (debit, credit) pair: debit − credit for asset and
// expense accounts, credit − debit for the others. Overflow: ValidationError "Decimal overflow".
base::Decimal account_balance_by_type(AccountType type, const base::Decimal& debit,
                                      const base::Decimal& credit);

// The side on which an account of this type grows.
NormalBalance normal_balance_for(AccountType type);

// The line rule: exactly one side positive, the other zero.
bool is_valid_journal_line(const base::Decimal& debit, const base::Decimal& credit);

// The lines of a revaluation entry for the given lines (those with a non-zero adjustment), and
// when they do not balance, a last line on `gain_loss_account` that balances them.
std::vector<CreateJournalEntryLine> fx_revaluation_lines(const std::vector<RevaluationLine>& lines,
                                                         const base::Uuid& gain_loss_account);

// Decimal places of amounts in `base` when it is a revaluation's base currency: 0 for JPY, KRW
// and VND, 8 for BTC and ETH, 2 for the others.
std::uint32_t revaluation_places(Currency base);

}  // namespace veltrane::core
