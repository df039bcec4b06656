// Accounts payable storage: supplier bills with their lines and totals, supplier payments
// allocated to bills (each in one write transaction), payment runs, aging and batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/accounts_payable.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class AccountsPayableRepository {
 public:
  explicit AccountsPayableRepository(std::shared_ptr<ConnectionPool> pool,
                                     const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ---- Bills ----
  // The bill, its lines and its totals in one transaction.
  core::Bill create_bill(const core::CreateBill& input);
  std::optional<core::Bill> get_bill(const base::Uuid& id);
  // Exact, case-sensitive.
  std::optional<core::Bill> get_bill_by_number(const std::string& number);
  core::Bill update_bill(const base::Uuid& id, const core::UpdateBill& input);
  // By due date; amount bounds, offset and limit applied after the query.
  std::vector<core::Bill> list_bills(const core::BillFilter& filter);
  // Draft bills only, with their lines.
  void delete_bill(const base::Uuid& id);
  // From draft or pending; any other status is returned unchanged.
  core::Bill approve_bill(const base::Uuid& id);
  core::Bill cancel_bill(const base::Uuid& id);
  core::Bill dispute_bill(const base::Uuid& id);
  // In line order.
  std::vector<core::BillItem> get_bill_items(const base::Uuid& bill_id);
  // The line and the bill's new totals together, in any bill status.
  core::BillItem add_bill_item(const base::Uuid& bill_id, const core::CreateBillItem& input);
  void delete_bill_item(const base::Uuid& item_id);
  uint64_t count_bills(const core::BillFilter& filter);
  // Due before today (UTC) and neither paid nor cancelled.
  std::vector<core::Bill> get_overdue_bills();
  // Due before the UTC day `days` days ahead, overdue ones included.
  std::vector<core::Bill> get_bills_due_within(int32_t days);

  // ---- Supplier payments ----
  core::BillPayment create_payment(const core::CreateBillPayment& input);
  // A payment of one bill, checked and written in one transaction as create_payment does; the
  // bill as the payment left it.
  core::Bill pay_bill(const core::PayBill& input);
  std::optional<core::BillPayment> get_payment(const base::Uuid& id);
  std::optional<core::BillPayment> get_payment_by_number(const std::string& number);
  // Newest payment date first.
  std::vector<core::BillPayment> list_payments(const core::BillPaymentFilter& filter);
  // Removes the payment's allocations and gives the amounts back to its bills.
  core::BillPayment void_payment(const base::Uuid& id);
  core::BillPayment clear_payment(const base::Uuid& id);
  std::vector<core::PaymentAllocation> get_payment_allocations(const base::Uuid& payment_id);
  // One entry per allocation on the bill.
  std::vector<core::BillPayment> get_payments_for_bill(const base::Uuid& bill_id);
  // Limit and offset are not applied.
  uint64_t count_payments(const core::BillPaymentFilter& filter);

  // ---- Payment runs ----
  // The run and its bill links in one transaction.
  core::PaymentRun create_payment_run(const core::CreatePaymentRun& input);
  std::optional<core::PaymentRun> get_payment_run(const base::Uuid& id);
  // Newest first.
  std::vector<core::PaymentRun> list_payment_runs(const core::PaymentRunFilter& filter);
  // The three changes are allowed from every status.
  core::PaymentRun approve_payment_run(const base::Uuid& id, const std::string& approved_by);
  core::PaymentRun process_payment_run(const base::Uuid& id);
  core::PaymentRun cancel_payment_run(const base::Uuid& id);
  std::vector<core::Bill> get_payment_run_bills(const base::Uuid& run_id);

  // ---- Aging and batches ----
  // Open bills (neither paid nor cancelled) by age of their due date against the clock.
  core::ApAgingSummary get_aging_summary();
  // Absent when the supplier has no row in `suppliers`.
  std::optional<core::SupplierAging> get_aging_by_supplier(const base::Uuid& supplier_id);
  base::Decimal get_total_outstanding();
  // Each input created on its own; lists of any length.
  BatchResult<core::Bill> create_bills_batch(const std::vector<core::CreateBill>& inputs);
  // Unknown ids are left out.
  std::vector<core::Bill> get_bills_batch(const std::vector<base::Uuid>& ids);

 private:
  // create_payment, refusing an amount above a bill's amount due with `exceeds_due`.
  core::BillPayment insert_payment(const core::CreateBillPayment& input, const char* exceeds_due);
  core::Bill set_bill_status(const base::Uuid& id, core::BillStatus status,
                             const char* failure);
  core::PaymentRun change_run(const base::Uuid& id, std::string_view sql,
                              std::vector<SqlParam> params, const char* failure);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// Puts the bill's five totals in line with its lines and with the allocations of payments
// that are neither voided nor failed; on the caller's connection and transaction.
void recalculate_bill_totals(Connection& conn, const base::Uuid& bill_id);

core::Bill read_bill_row(const Statement& row);
core::BillItem read_bill_item_row(const Statement& row);
core::BillPayment read_bill_payment_row(const Statement& row);
core::PaymentRun read_payment_run_row(const Statement& row);

}  // namespace veltrane::db
