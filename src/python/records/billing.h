// Record classes of customer billing: payments, refunds and invoices, all in the float regime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/invoice.h"
#include "core/enums/payment.h"
#include "core/models/invoice.h"
#include "core/models/payment.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Money stays an exact base::Decimal in the record. The float form Python sees is produced on read
// by the field table in billing.cpp.
struct Payment {
  base::Uuid id;
  std::string payment_number;
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> invoice_id;
  std::optional<base::Uuid> customer_id;
  std::optional<std::string> idempotency_key;
  base::Decimal amount;
  // The parse result is dereferenced directly, so this default depends on "USD" parsing
  // successfully.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::PaymentTransactionStatus status = core::PaymentTransactionStatus::kPending;
  core::PaymentMethodType payment_method = core::PaymentMethodType::kCreditCard;
  // Starts at 1 for a record built without a source version.
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct Refund {
  base::Uuid id;
  base::Uuid payment_id;
  std::optional<std::string> idempotency_key;
  base::Decimal amount;
  core::RefundStatus status = core::RefundStatus::kPending;
  std::optional<std::string> reason;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Has no updated_at and no balance member; balance_due is derived from total and amount_paid when
// read.
struct Invoice {
  base::Uuid id;
  std::string invoice_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  core::InvoiceStatus status = core::InvoiceStatus::kDraft;
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal total;
  base::Decimal amount_paid;
  base::Timestamp due_date;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Each converter takes the core model by value so its strings can be moved into the record.
Payment payment_to_py(core::Payment payment);
Refund refund_to_py(core::Refund refund);
Invoice invoice_to_py(core::Invoice invoice);

}  // namespace veltrane::python
