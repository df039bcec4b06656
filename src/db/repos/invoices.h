// Invoice storage: invoices with their lines and exact two-place totals, their life from
// draft to paid, void or written off, payments recorded against them, and batches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/invoice.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class InvoiceRepository {
 public:
  explicit InvoiceRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A draft with its lines and totals, amounts rounded to two places, in one transaction.
  core::Invoice create(core::CreateInvoice input);
  std::optional<core::Invoice> get(const base::Uuid& id);
  std::optional<core::Invoice> get_by_number(const std::string& number);
  // Merges the given header fields (unrounded) and recalculates the totals; any status.
  core::Invoice update(const base::Uuid& id, core::UpdateInvoice input);
  // Newest invoice date first; amount bounds and paging apply after the query.
  std::vector<core::Invoice> list(const core::InvoiceFilter& filter);
  std::vector<core::Invoice> for_customer(const base::Uuid& customer_id);
  std::vector<core::Invoice> for_order(const base::Uuid& order_id);
  // Drafts only: "Can only delete draft invoices".
  void delete_invoice(const base::Uuid& id);
  // The setters below move the status from any status.
  core::Invoice send(const base::Uuid& id);
  // `sent` becomes `viewed`; viewed_at is set once.
  core::Invoice mark_viewed(const base::Uuid& id);
  // Adds the amount (above zero) to amount_paid; `paid` once nothing is due.
  core::Invoice record_payment(const base::Uuid& id, const core::RecordInvoicePayment& payment);
  core::Invoice void_invoice(const base::Uuid& id);
  core::Invoice mark_written_off(const base::Uuid& id);
  core::Invoice mark_disputed(const base::Uuid& id);
  // The line operations leave the invoice's totals to recalculate_totals.
  core::InvoiceItem add_item(const base::Uuid& invoice_id, core::CreateInvoiceItem item);
  core::InvoiceItem update_item(const base::Uuid& item_id, core::UpdateInvoiceItem item);
  void remove_item(const base::Uuid& item_id);
  std::vector<core::InvoiceItem> get_items(const base::Uuid& invoice_id);
  // Subtotal, total and balance due from the lines; the status stays.
  core::Invoice recalculate_totals(const base::Uuid& id);
  // Past due (by date, not by status) and neither paid nor voided.
  std::vector<core::Invoice> get_overdue();
  // The invoices `list` would give for the filter, before paging.
  int64_t count(const core::InvoiceFilter& filter);

  BatchResult<core::Invoice> create_many(std::vector<core::CreateInvoice> inputs);
  // As create, with amounts stored unrounded; the lines in input order.
  std::vector<core::Invoice> create_many_atomic(std::vector<core::CreateInvoice> inputs);
  BatchResult<core::Invoice> update_many(
      std::vector<std::pair<base::Uuid, core::UpdateInvoice>> updates);
  std::vector<core::Invoice> update_many_atomic(
      std::vector<std::pair<base::Uuid, core::UpdateInvoice>> updates);
  BatchResult<base::Uuid> delete_many(std::vector<base::Uuid> ids);
  // Refuses the whole batch when one invoice is not a draft, naming it.
  void delete_many_atomic(std::vector<base::Uuid> ids);
  std::vector<core::Invoice> get_many(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Invoice read_invoice_row(const Statement& row);
core::InvoiceItem read_invoice_item_row(const Statement& row);

// Derives subtotal, total and balance due (two places) inside the caller's transaction.
void recalculate_invoice_totals(Connection& conn, const base::Uuid& id,
                                const base::Timestamp& now);

}  // namespace veltrane::db
