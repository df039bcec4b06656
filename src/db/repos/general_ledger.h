// General ledger storage: the chart of accounts, accounting periods, journal entries posted into
// running account balances, voiding and reversal, the auto-posting configuration, reports, the
// period close into retained earnings and the revaluation of foreign-currency balances.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/enums/currency.h"
#include "core/models/general_ledger.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class GeneralLedgerRepository {
 public:
  explicit GeneralLedgerRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Chart of accounts. The normal balance follows from the type; numbers are unique.
  core::GlAccount create_account(const core::CreateGlAccount& input);
  std::optional<core::GlAccount> get_account(const base::Uuid& id);
  std::optional<core::GlAccount> get_account_by_number(const std::string& number);
  core::GlAccount update_account(const base::Uuid& id, const core::UpdateGlAccount& changes);
  // In account_number text order; 500 by default, at most 1000.
  std::vector<core::GlAccount> list_accounts(const core::GlAccountFilter& filter);
  std::vector<core::GlAccount> get_chart_of_accounts();
  // Refused while any journal line names the account.
  void delete_account(const base::Uuid& id);
  // Creates the default accounts whose numbers are missing; returns those created.
  std::vector<core::GlAccount> initialize_chart_of_accounts();

  // Periods: future -> open -> closed -> locked, closed -> open. A transition whose guard does
  // not hold changes nothing and returns the period as it is.
  core::GlPeriod create_period(const core::CreateGlPeriod& input);
  std::optional<core::GlPeriod> get_period(const base::Uuid& id);
  std::optional<core::GlPeriod> get_current_period();
  std::optional<core::GlPeriod> get_period_for_date(const base::Date& date);
  std::vector<core::GlPeriod> list_periods(const core::GlPeriodFilter& filter);
  core::GlPeriod open_period(const base::Uuid& id);
  core::GlPeriod close_period(const base::Uuid& id, const std::string& closed_by);
  core::GlPeriod lock_period(const base::Uuid& id, const std::string& locked_by);
  core::GlPeriod reopen_period(const base::Uuid& id);

  // Stores the entry and its lines as a draft in the open period of its date; with auto_post
  // a balanced draft is then posted as "system" (a failed posting leaves the draft).
  core::JournalEntry create_journal_entry(const core::CreateJournalEntry& input);
  std::optional<core::JournalEntry> get_journal_entry(const base::Uuid& id);
  std::optional<core::JournalEntry> get_journal_entry_by_number(const std::string& number);
  // Newest entry_date first; each entry with its lines.
  std::vector<core::JournalEntry> list_journal_entries(const core::JournalEntryFilter& filter);
  core::JournalEntry post_journal_entry(const base::Uuid& id, const std::string& posted_by);
  // Moves the balances back and marks the posted entry voided.
  core::JournalEntry void_journal_entry(const base::Uuid& id);
  // Marks the posted entry reversed and posts its mirror, in one transaction; returns the mirror.
  core::JournalEntry reverse_journal_entry(const base::Uuid& id, const base::Date& reversal_date);
  std::vector<core::JournalEntryLine> get_journal_entry_lines(const base::Uuid& entry_id);

  std::optional<core::AutoPostingConfig> get_auto_posting_config();
  // Replaces the active configuration; a failed insert keeps the previous one active.
  core::AutoPostingConfig set_auto_posting_config(const core::CreateAutoPostingConfig& input);

  core::TrialBalance trial_balance(const base::Date& as_of);
  core::BalanceSheetAccounts balance_sheet_accounts(const base::Date& as_of);
  // Net activity of revenue and expense accounts over posted and reversed entries in the range.
  core::AccountActivitySums account_activity_sums(const base::Date& start, const base::Date& end);
  std::optional<base::Decimal> get_account_balance(const base::Uuid& id);
  std::vector<core::JournalEntryLine> list_ledger_lines(const base::Uuid& account_id,
                                                        const core::JournalEntryFilter& filter);

  // Closes the period's revenue and expenses into retained earnings and closes the period, in
  // one transaction; returns the posted closing entry.
  core::JournalEntry close_period_with_closing_entry(const base::Uuid& period_id,
                                                     const std::string& closed_by);
  // Revalues every active posting account in a foreign currency, in one transaction.
  core::RevaluationResult revalue_fx(const base::Date& as_of,
                                     std::optional<core::Currency> base_currency);

  // Auto-postings: one posted two-line entry for a stored source document, on the accounts of
  // the active auto-posting configuration and dated by the document's own calendar day. The
  // check for an earlier live entry of the document, the entry and its posting are one write
  // transaction; a voided or reversed entry does not block a new one.
  core::JournalEntry auto_post_invoice(const base::Uuid& invoice_id);
  core::JournalEntry auto_post_payment(const base::Uuid& payment_id);
  core::JournalEntry auto_post_bill(const base::Uuid& bill_id);
  core::JournalEntry auto_post_bill_payment(const base::Uuid& payment_id);
  core::JournalEntry auto_post_cost_transaction(const base::Uuid& transaction_id);
  core::JournalEntry auto_post_write_off(const base::Uuid& write_off_id);

  BatchResult<core::GlAccount> create_accounts_batch(
      const std::vector<core::CreateGlAccount>& inputs);
  std::vector<core::GlAccount> get_accounts_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The forms that run on a caller's open write transaction, so that a composite write stands or
// falls with its ledger entry. A failure leaves the caller's transaction to roll back.
core::JournalEntry create_journal_entry_in_transaction(Connection& conn,
                                                       const core::CreateJournalEntry& input,
                                                       const base::Clock& clock);
core::JournalEntry post_journal_entry_in_transaction(Connection& conn, const base::Uuid& id,
                                                     const std::string& posted_by,
                                                     const base::Timestamp& now);
std::optional<core::AutoPostingConfig> get_auto_posting_config_in(Connection& conn);
std::vector<core::GlAccount> list_accounts_in(Connection& conn,
                                              const core::GlAccountFilter& filter);
// The account for a depreciation role: `explicit_id` unchanged when given, else the active posting
// account of `sub_type` with the lowest number; ValidationError "auto-post depreciation requires
// a <sub-type> account on the asset or in the chart of accounts" when there is none.
base::Uuid resolve_posting_account_in(Connection& conn, const std::optional<base::Uuid>& explicit_id,
                                      core::AccountSubType sub_type);
// The active posting account of `sub_type` with the lowest number, if any.
std::optional<base::Uuid> first_posting_account_in(Connection& conn, core::AccountSubType sub_type);

}  // namespace veltrane::db
