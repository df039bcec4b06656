// Record classes of purchasing: suppliers and purchase orders (totals in the float regime),
// and the exact-decimal records of supplier SKUs, payment obligations, vendor credits,
// prepayments and vendor returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/money.h"
#include "core/models/payment_obligation.h"
#include "core/models/prepayment.h"
#include "core/models/purchase_order.h"
#include "core/models/supplier_sku.h"
#include "core/models/vendor_credit.h"
#include "core/models/vendor_return.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Plain record of a supplier; a default-constructed one has is_active true.
struct Supplier {
  base::Uuid id;
  std::string name;
  std::string supplier_code;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  bool is_active = true;
  base::Timestamp created_at;
  // One class description shared by every Supplier, since it is a static member.
  static ClassDef py_class;
};

// A default-constructed order starts in kDraft; total_amount is held as an exact Decimal in this
// struct.
struct PurchaseOrder {
  base::Uuid id;
  std::string po_number;
  base::Uuid supplier_id;
  core::PurchaseOrderStatus status = core::PurchaseOrderStatus::kDraft;
  base::Decimal total_amount;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct SupplierSku {
  base::Uuid id;
  base::Uuid product_id;
  base::Uuid supplier_id;
  std::string sku;
  // Optional, so a SKU may carry no unit cost at all, separate from a cost of zero.
  std::optional<base::Decimal> unit_cost;
  // The default is the code parsed from "USD"; the * takes the value out of the parse result, so
  // each default-constructed record relies on that parse yielding a value.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::optional<base::Decimal> min_order_qty;
  std::optional<std::int32_t> lead_time_days;
  bool is_preferred = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct PaymentObligation {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  // Optional, so an obligation need not be tied to a purchase order.
  std::optional<base::Uuid> purchase_order_id;
  base::Decimal amount;
  // amount, amount_paid and outstanding are three stored Decimals; none is computed by this
  // struct.
  base::Decimal amount_paid;
  base::Decimal outstanding;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Date due_date;
  core::PaymentObligationStatus status = core::PaymentObligationStatus::kPending;
  // Empty by default; may hold any number of bill ids.
  std::vector<base::Uuid> linked_bill_ids;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Summary figures: the two counts are unsigned and start at zero, the two amounts are Decimals.
struct PaymentObligationDashboard {
  std::uint64_t open_count = 0;
  base::Decimal total_outstanding;
  std::uint64_t overdue_count = 0;
  base::Decimal overdue_amount;
  static ClassDef py_class;
};

// remaining is stored next to amount; vendor_return_id is set only when the credit is tied to a
// vendor return.
struct VendorCredit {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> vendor_return_id;
  base::Decimal amount;
  base::Decimal remaining;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::VendorCreditStatus status = core::VendorCreditStatus::kOpen;
  std::optional<std::string> memo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// One use of a vendor credit against a target; by default the target is a bill and the use is not
// reversed.
struct VendorCreditApplication {
  base::Uuid id;
  base::Uuid vendor_credit_id;
  core::VendorCreditTargetType target_type = core::VendorCreditTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
  // A reversed application keeps its record, with this flag set, rather than being removed.
  bool reversed = false;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Same amount/remaining pattern as VendorCredit; method, reference and memo are optional free
// text.
struct Prepayment {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  base::Decimal amount;
  base::Decimal remaining;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::PrepaymentStatus status = core::PrepaymentStatus::kOpen;
  std::optional<std::string> method;
  std::optional<std::string> reference;
  std::optional<std::string> memo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Mirrors VendorCreditApplication, pointing at a prepayment instead of a credit.
struct PrepaymentApplication {
  base::Uuid id;
  base::Uuid prepayment_id;
  core::PrepaymentTargetType target_type = core::PrepaymentTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
  bool reversed = false;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Quantity is a Decimal, so fractional quantities can be held; line_total is stored, not derived
// here.
struct VendorReturnItem {
  base::Uuid id;
  base::Uuid vendor_return_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity;
  base::Decimal unit_cost;
  base::Decimal line_total;
  core::VendorReturnReason reason = core::VendorReturnReason::kDefective;
  static ClassDef py_class;
};

// Owns its items by value in items; processed_at is empty until a time is set.
struct VendorReturn {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  core::VendorReturnStatus status = core::VendorReturnStatus::kDraft;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::vector<VendorReturnItem> items;
  base::Decimal total_credit;
  // Starts false; a flag kept apart from total_credit.
  bool credit_generated = false;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> processed_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Each conversion takes the core record by value, so a caller can hand it over with std::move.
Supplier supplier_to_py(core::Supplier supplier);
PurchaseOrder purchase_order_to_py(core::PurchaseOrder order);
SupplierSku supplier_sku_to_py(core::SupplierSku sku);
// The derived values are worked out here; one beyond the decimal range fails the call with
// "Validation error: Decimal overflow" rather than showing a wrong amount.
PaymentObligation payment_obligation_to_py(core::PaymentObligation obligation);
// Converts the summary counts and amounts into the Python-facing record.
PaymentObligationDashboard payment_obligation_dashboard_to_py(
    core::PaymentObligationDashboard dashboard);
VendorCredit vendor_credit_to_py(core::VendorCredit credit);
VendorCreditApplication vendor_credit_application_to_py(core::VendorCreditApplication application);
Prepayment prepayment_to_py(core::Prepayment prepayment);
PrepaymentApplication prepayment_application_to_py(core::PrepaymentApplication application);
// Returns the record with its items held by value in the items vector.
VendorReturn vendor_return_to_py(core::VendorReturn vendor_return);

}  // namespace veltrane::python
