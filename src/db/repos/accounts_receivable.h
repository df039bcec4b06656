// Accounts receivable storage over billing's invoices: aging, collection activities and
// dunning, write-offs, credit memos, payment applications, statements and measures. What an
// invoice has been paid lives in its `amount_paid` alone: applications add to it and their
// deletion takes off, in the transaction that writes the application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/accounts_receivable.h"
#include "core/models/invoice.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class AccountsReceivableRepository {
 public:
  explicit AccountsReceivableRepository(std::shared_ptr<ConnectionPool> pool,
                                        const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ---- Aging: open invoices (not paid, voided or written off) with a positive balance ----
  core::ArAgingSummary get_aging_summary();
  // Absent when the customer has no row in `customers`.
  std::optional<core::CustomerAging> get_aging_by_customer(const base::Uuid& customer_id);
  // Greatest outstanding first, equal totals by customer id.
  std::vector<core::CustomerAging> get_aging_detail(const core::ArAgingFilter& filter);

  // ---- Collections and dunning ----
  core::CollectionActivity create_collection_activity(const core::CreateCollectionActivity& input);
  // Newest first.
  std::vector<core::CollectionActivity> list_collection_activities(
      const core::CollectionActivityFilter& filter);
  // Any status over any other; an unknown invoice changes nothing.
  void set_collection_status(const base::Uuid& invoice_id, core::CollectionStatus status);
  // Past due, open, with a balance, and no letter in the last seven days; oldest due first.
  std::vector<core::Invoice> get_invoices_for_dunning();
  // The letter's count, date, collection status and activity in one transaction.
  core::CollectionActivity record_dunning(const base::Uuid& invoice_id,
                                          core::DunningLetterType letter_type,
                                          const std::optional<std::string>& performed_by);

  // ---- Write-offs ----
  core::WriteOff create_write_off(const core::CreateWriteOff& input);
  std::optional<core::WriteOff> get_write_off(const base::Uuid& id);
  // Newest first; reversed ones only when asked for.
  std::vector<core::WriteOff> list_write_offs(const core::WriteOffFilter& filter);
  // The invoice goes to overdue whatever its due date.
  core::WriteOff reverse_write_off(const base::Uuid& id);

  // ---- Credit memos ----
  core::CreditMemo create_credit_memo(const core::CreateCreditMemo& input);
  std::optional<core::CreditMemo> get_credit_memo(const base::Uuid& id);
  std::optional<core::CreditMemo> get_credit_memo_by_number(const std::string& number);
  // Newest issue date first.
  std::vector<core::CreditMemo> list_credit_memos(const core::CreditMemoFilter& filter);
  core::CreditMemo apply_credit_memo(const base::Uuid& credit_memo_id, const base::Uuid& invoice_id,
                                     const base::Decimal& amount);
  // Only memos with nothing applied.
  core::CreditMemo void_credit_memo(const base::Uuid& id);
  // Every memo of the customer with an unapplied amount, voided ones included.
  std::vector<core::CreditMemo> list_unapplied_credit_memos(const base::Uuid& customer_id);

  // ---- Payment applications ----
  // All or nothing; one payment never applies more than it holds after refunds.
  std::vector<core::PaymentApplication> apply_payment(const core::ApplyPaymentInput& input);
  std::vector<core::PaymentApplication> list_payment_applications(const base::Uuid& payment_id);
  void delete_payment_application(const base::Uuid& id);

  // ---- Statements and measures ----
  std::optional<core::CustomerReceivableSummary> get_customer_receivable_summary(
      const base::Uuid& customer_id);
  core::CustomerStatement get_customer_statement(const core::StatementRequest& request);
  base::Decimal get_total_receivable();
  // Open balances over the sales of the last `days` days, times `days`; 0 without sales.
  base::Decimal get_dso(int32_t days);
  // Whole days from invoice date to payment application over the customer's paid invoices.
  std::optional<int32_t> get_average_days_to_pay(const base::Uuid& customer_id);
  // Unknown customers are left out.
  std::vector<core::CustomerReceivableSummary> get_customer_receivable_summaries(
      const std::vector<base::Uuid>& customer_ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// Adds `delta` to the invoice's `amount_paid` and sets `balance_due` = total - amount_paid and
// the status (paid, partially_paid or sent), on the caller's connection and transaction.
void change_invoice_amount_paid(Connection& conn, const base::Uuid& invoice_id,
                                const base::Decimal& delta);

core::CollectionActivity read_collection_activity_row(const Statement& row);
core::WriteOff read_write_off_row(const Statement& row);
core::CreditMemo read_credit_memo_row(const Statement& row);
core::PaymentApplication read_payment_application_row(const Statement& row);

}  // namespace veltrane::db
