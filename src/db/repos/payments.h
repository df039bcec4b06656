// Payment storage: payments recorded once per idempotency key, refunds that never exceed what
// was paid, customers' saved payment methods, and batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/payment.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PaymentRepository {
 public:
  explicit PaymentRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A key already stored returns that payment unchanged; otherwise a new pending payment.
  core::Payment create(core::CreatePayment input);
  std::optional<core::Payment> get(const base::Uuid& id);
  std::optional<core::Payment> get_by_number(const std::string& number);
  std::optional<core::Payment> get_by_external_id(const std::string& external_id);
  // Reads, merges the given fields and writes in one transaction.
  core::Payment update(const base::Uuid& id, core::UpdatePayment input);
  // Newest first; 500 rows unless a limit (at most 1000) is given.
  std::vector<core::Payment> list(const core::PaymentFilter& filter);
  std::vector<core::Payment> list_for_order(const base::Uuid& order_id);
  std::vector<core::Payment> list_for_invoice(const base::Uuid& invoice_id);
  // The status setters look at no current status.
  core::Payment mark_processing(const base::Uuid& id);
  core::Payment mark_completed(const base::Uuid& id);
  core::Payment mark_failed(const base::Uuid& id, const std::string& reason,
                            const std::optional<std::string>& code);
  core::Payment cancel(const base::Uuid& id);

  // Checks the amount against the payment's refundable rest (pending refunds reserved).
  core::Refund create_refund(core::CreateRefund input);
  std::optional<core::Refund> get_refund(const base::Uuid& id);
  std::vector<core::Refund> list_refunds(const base::Uuid& payment_id);
  // Carries the amount into the payment once; completing again changes nothing.
  core::Refund complete_refund(const base::Uuid& id);
  core::Refund fail_refund(const base::Uuid& id, const std::string& reason);

  core::PaymentMethod create_payment_method(core::CreatePaymentMethod input);
  // The default first, then newest first.
  std::vector<core::PaymentMethod> list_payment_methods(const base::Uuid& customer_id);
  void delete_payment_method(const base::Uuid& id);
  // Clears the customer's default, then flags the method when it is the customer's.
  void set_default_payment_method(const base::Uuid& customer_id,
                                  const base::Uuid& payment_method_id);

  uint64_t count(const core::PaymentFilter& filter);
  BatchResult<core::Payment> create_many(std::vector<core::CreatePayment> inputs);
  std::vector<core::Payment> create_many_atomic(std::vector<core::CreatePayment> inputs);
  BatchResult<core::Payment> update_many(
      std::vector<std::pair<base::Uuid, core::UpdatePayment>> updates);
  std::vector<core::Payment> update_many_atomic(
      std::vector<std::pair<base::Uuid, core::UpdatePayment>> updates);
  BatchResult<base::Uuid> delete_many(std::vector<base::Uuid> ids);
  // Removes the payments' refunds first.
  void delete_many_atomic(std::vector<base::Uuid> ids);
  std::vector<core::Payment> get_many(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Payment read_payment_row(const Statement& row);
core::Refund read_refund_row(const Statement& row);
core::PaymentMethod read_payment_method_row(const Statement& row);

}  // namespace veltrane::db
