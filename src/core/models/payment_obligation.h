// Payment obligation model: an amount owed to a supplier by a due date, with the running total
// paid against it and the bills linked to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/payment_obligation.h"
#include "core/money.h"

namespace veltrane::core {

struct PaymentObligation {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  base::Decimal amount;
  base::Decimal amount_paid;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Date due_date;
  PaymentObligationStatus status = PaymentObligationStatus::kPending;
  std::vector<base::Uuid> linked_bill_ids;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePaymentObligation {
  base::Uuid supplier_id;
  base::Decimal amount;
  base::Date due_date;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<CurrencyCode> currency;
  std::optional<std::string> notes;
};

struct PaymentObligationFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<PaymentObligationStatus> status;
  std::optional<base::Date> due_before;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct PaymentObligationDashboard {
  uint64_t open_count = 0;
  base::Decimal total_outstanding;
  uint64_t overdue_count = 0;
  base::Decimal overdue_amount;
};

}  // namespace veltrane::core
