// Customer credit storage: accounts whose available credit is always limit - balance - hold,
// the append-only ledger, order reservations and charges that never pass the limit, holds,
// credit applications and the credit reports.
//
// Every operation that moves a figure runs as one write transaction on one connection: the
// change, its ledger row and the recomputed available credit commit together or not at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/credit.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class CreditRepository {
 public:
  explicit CreditRepository(std::shared_ptr<ConnectionPool> pool,
                            const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Accounts. One per customer: a second is Conflict.
  core::CreditAccount create_account(const core::CreateCreditAccount& input);
  std::optional<core::CreditAccount> get_account(const base::Uuid& id);
  std::optional<core::CreditAccount> get_by_customer(const base::Uuid& customer_id);
  core::CreditAccount update_account(const base::Uuid& id, const core::UpdateCreditAccount& input);
  // Newest first; `over_limit` keeps accounts whose balance exceeds the limit.
  std::vector<core::CreditAccount> list_accounts(const core::CreditAccountFilter& filter);
  // Sets the limit and records the change as a `limit_change` with the reason as notes.
  core::CreditAccount adjust_limit(const base::Uuid& customer_id, const base::Decimal& new_limit,
                                   const std::string& reason);
  // Appends "\nSuspended: <reason>\n" to the notes.
  core::CreditAccount suspend_account(const base::Uuid& customer_id, const std::string& reason);
  core::CreditAccount reactivate_account(const base::Uuid& customer_id);

  // Decides on the stored figures; writes nothing. An amount given as a float that stands for
  // the available credit (core::settling_amount) is checked, and shown, as exactly that.
  core::CreditCheckResult check_credit(const base::Uuid& customer_id, const base::Decimal& amount,
                                       bool from_float = false);
  core::CreditAccount reserve_credit(const base::Uuid& customer_id, const base::Uuid& order_id,
                                     const base::Decimal& amount);
  // Releases every active reservation of the order; the hold drops by their sum.
  core::CreditAccount release_reservation(const base::Uuid& customer_id,
                                          const base::Uuid& order_id);
  // Raises the balance (never past the limit), releases the order's reservations and
  // records the charge.
  core::CreditAccount charge(const base::Uuid& customer_id, const base::Uuid& order_id,
                             const base::Decimal& amount);

  // Holds are records only: they move no figure.
  core::CreditHold place_hold(const core::PlaceCreditHold& input);
  std::optional<core::CreditHold> get_hold(const base::Uuid& id);
  std::vector<core::CreditHold> list_holds(const core::CreditHoldFilter& filter);
  core::CreditHold release_hold(const core::ReleaseCreditHold& input);
  std::vector<core::CreditHold> get_active_holds(const base::Uuid& customer_id);
  std::vector<core::CreditHold> get_order_holds(const base::Uuid& order_id);

  core::CreditApplication submit_application(const core::SubmitCreditApplication& input);
  std::optional<core::CreditApplication> get_application(const base::Uuid& id);
  std::vector<core::CreditApplication> list_applications(
      const core::CreditApplicationFilter& filter);
  // An approval with a limit opens the customer's account at it, or sets the limit to it.
  core::CreditApplication review_application(const core::ReviewCreditApplication& input);
  core::CreditApplication withdraw_application(const base::Uuid& id);

  // Appends one ledger row; the account is not changed.
  core::CreditTransaction record_transaction(const core::CreateCreditTransaction& input);
  std::vector<core::CreditTransaction> list_transactions(
      const core::CreditTransactionFilter& filter);
  // Lowers the balance; an amount above it is refused.
  core::CreditAccount record_payment(const base::Uuid& customer_id, const base::Decimal& amount,
                                     const std::optional<base::Uuid>& reference_id);
  std::optional<core::CreditSummary> get_credit_summary(const base::Uuid& customer_id);
  std::vector<core::CreditAgingEntry> get_aging_report();
  std::vector<core::CreditAccount> get_over_limit_customers();

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::CreditAccount read_credit_account_row(const Statement& row);
core::CreditTransaction read_credit_transaction_row(const Statement& row);
core::CreditHold read_credit_hold_row(const Statement& row);
core::CreditApplication read_credit_application_row(const Statement& row);

}  // namespace veltrane::db
