// Payment obligation storage. Supplier, purchase order and bill ids are stored as given.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/payment_obligation.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PaymentObligationRepository {
 public:
  explicit PaymentObligationRepository(std::shared_ptr<ConnectionPool> pool,
                                       const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::PaymentObligation create(const core::CreatePaymentObligation& input);
  std::optional<core::PaymentObligation> get(const base::Uuid& id);
  // Earliest due date first.
  std::vector<core::PaymentObligation> list(const core::PaymentObligationFilter& filter);
  // Never beyond the outstanding balance; the status follows the paid total.
  core::PaymentObligation record_payment(const base::Uuid& id, const base::Decimal& amount);
  // Any status to any other; the paid total stays.
  core::PaymentObligation set_status(const base::Uuid& id, core::PaymentObligationStatus status);
  core::PaymentObligation link_bill(const base::Uuid& id, const base::Uuid& bill_id);
  // Every open obligation, as of `today`.
  core::PaymentObligationDashboard dashboard(const base::Date& today);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::PaymentObligation read_payment_obligation_row(const Statement& row);

}  // namespace veltrane::db
