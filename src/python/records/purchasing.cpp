/*
 * Converts core purchasing models into the Python records of purchasing.h and builds each record's
 * class from a FieldDef table. Money mostly uses DecimalText, documented as exact decimal strings,
 * and enums use EnumStyle::kText; the purchase order total is the one DecimalFloat column. Most
 * converters copy core members and move strings. Two converters derive values:
 * payment_obligation_to_py computes a clamped outstanding amount, and vendor_return_to_py
 * recomputes every line total and the return total through line_total_of and plus_line. Any failed
 * checked operation throws core::decimal_overflow.
 */
#include "python/records/purchasing.h"

#include <utility>

#include "core/decimal_guard.h"
#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// The alias template lets each status, reason or target entry name only its enum type, and Exact
// and OptionalExact keep the money entries short.
template <class E>
using Text = form::Enum<E, EnumStyle::kText>;
using Exact = form::DecimalText;
using OptionalExact = form::Optional<form::DecimalText>;

// kExactDoc documents every plain exact column. kTargetDoc is shared by the vendor credit and
// prepayment application tables.
constexpr const char* kExactDoc = "Exact decimal string";
constexpr const char* kTargetDoc = "bill or payment_obligation";

// Table order is independent of the struct's member order; only the brace lists in the converters
// below depend on that order.
constexpr FieldDef kSupplierFields[] = {
    field<&Supplier::id>("id"),
    field<&Supplier::name>("name"),
    field<&Supplier::supplier_code>("supplier_code"),
    field<&Supplier::email>("email"),
    field<&Supplier::phone>("phone"),
    field<&Supplier::is_active>("is_active"),
    field<&Supplier::created_at>("created_at"),
};

// status is shown as text. total_amount, filled from core::PurchaseOrder::total, is the only money
// attribute in this file that takes the float form.
constexpr FieldDef kPurchaseOrderFields[] = {
    field<&PurchaseOrder::id>("id"),
    field<&PurchaseOrder::po_number>("po_number"),
    field<&PurchaseOrder::supplier_id>("supplier_id"),
    field<&PurchaseOrder::status, Text<core::PurchaseOrderStatus>>("status"),
    field<&PurchaseOrder::total_amount, form::DecimalFloat>("total_amount"),
    field<&PurchaseOrder::created_at>("created_at"),
    field<&PurchaseOrder::updated_at>("updated_at"),
};

// unit_cost and min_order_qty are optional exact strings. An unset unit_cost means the SKU carries
// no unit-cost override.
constexpr FieldDef kSupplierSkuFields[] = {
    field<&SupplierSku::id>("id"),
    field<&SupplierSku::product_id>("product_id"),
    field<&SupplierSku::supplier_id>("supplier_id"),
    field<&SupplierSku::sku>("sku"),
    field<&SupplierSku::unit_cost, OptionalExact>("unit_cost", kExactDoc),
    field<&SupplierSku::currency>("currency"),
    field<&SupplierSku::min_order_qty, OptionalExact>("min_order_qty", kExactDoc),
    field<&SupplierSku::lead_time_days>("lead_time_days"),
    field<&SupplierSku::is_preferred>("is_preferred"),
    field<&SupplierSku::created_at>("created_at"),
    field<&SupplierSku::updated_at>("updated_at"),
};

// outstanding is the only derived column: payment_obligation_to_py computes and clamps it, while
// amount and amount_paid go out unchanged.
constexpr FieldDef kPaymentObligationFields[] = {
    field<&PaymentObligation::id>("id"),
    field<&PaymentObligation::number>("number"),
    field<&PaymentObligation::supplier_id>("supplier_id"),
    field<&PaymentObligation::purchase_order_id>("purchase_order_id"),
    field<&PaymentObligation::amount, Exact>("amount", kExactDoc),
    field<&PaymentObligation::amount_paid, Exact>("amount_paid", kExactDoc),
    field<&PaymentObligation::outstanding, Exact>(
        "outstanding", "Exact decimal string: amount - amount_paid (never negative)"),
    field<&PaymentObligation::currency>("currency"),
    field<&PaymentObligation::due_date>("due_date", "ISO date (YYYY-MM-DD)"),
    field<&PaymentObligation::status, Text<core::PaymentObligationStatus>>(
        "status", "pending, scheduled, partially_paid, paid, cancelled"),
    field<&PaymentObligation::linked_bill_ids>("linked_bill_ids"),
    field<&PaymentObligation::notes>("notes"),
    field<&PaymentObligation::created_at>("created_at"),
    field<&PaymentObligation::updated_at>("updated_at"),
};

// The counts and money totals come straight from the core dashboard; unlike outstanding above,
// nothing here is recomputed or clamped.
constexpr FieldDef kDashboardFields[] = {
    field<&PaymentObligationDashboard::open_count>("open_count"),
    field<&PaymentObligationDashboard::total_outstanding, Exact>("total_outstanding", kExactDoc),
    field<&PaymentObligationDashboard::overdue_count>("overdue_count"),
    field<&PaymentObligationDashboard::overdue_amount, Exact>("overdue_amount", kExactDoc),
};

// remaining is copied from the core credit, not derived from amount and its applications.
constexpr FieldDef kVendorCreditFields[] = {
    field<&VendorCredit::id>("id"),
    field<&VendorCredit::number>("number"),
    field<&VendorCredit::supplier_id>("supplier_id"),
    field<&VendorCredit::vendor_return_id>("vendor_return_id"),
    field<&VendorCredit::amount, Exact>("amount", kExactDoc),
    field<&VendorCredit::remaining, Exact>("remaining", kExactDoc),
    field<&VendorCredit::currency>("currency"),
    field<&VendorCredit::status, Text<core::VendorCreditStatus>>("status",
                                                                 "open, applied, cancelled"),
    field<&VendorCredit::memo>("memo"),
    field<&VendorCredit::created_at>("created_at"),
    field<&VendorCredit::updated_at>("updated_at"),
};

// This has the same shape as the prepayment application table below apart from the credit id, and
// both reuse kTargetDoc.
constexpr FieldDef kVendorCreditApplicationFields[] = {
    field<&VendorCreditApplication::id>("id"),
    field<&VendorCreditApplication::vendor_credit_id>("vendor_credit_id"),
    field<&VendorCreditApplication::target_type, Text<core::VendorCreditTargetType>>("target_type",
                                                                                     kTargetDoc),
    field<&VendorCreditApplication::target_id>("target_id"),
    field<&VendorCreditApplication::amount, Exact>("amount", kExactDoc),
    field<&VendorCreditApplication::reversed>("reversed"),
    field<&VendorCreditApplication::created_at>("created_at"),
};

// remaining is copied from the core prepayment, not computed from its applications.
constexpr FieldDef kPrepaymentFields[] = {
    field<&Prepayment::id>("id"),
    field<&Prepayment::number>("number"),
    field<&Prepayment::supplier_id>("supplier_id"),
    field<&Prepayment::amount, Exact>("amount", kExactDoc),
    field<&Prepayment::remaining, Exact>("remaining", kExactDoc),
    field<&Prepayment::currency>("currency"),
    field<&Prepayment::status, Text<core::PrepaymentStatus>>("status",
                                                             "open, applied, refunded, cancelled"),
    field<&Prepayment::method>("method"),
    field<&Prepayment::reference>("reference"),
    field<&Prepayment::memo>("memo"),
    field<&Prepayment::created_at>("created_at"),
    field<&Prepayment::updated_at>("updated_at"),
};

constexpr FieldDef kPrepaymentApplicationFields[] = {
    field<&PrepaymentApplication::id>("id"),
    field<&PrepaymentApplication::prepayment_id>("prepayment_id"),
    field<&PrepaymentApplication::target_type, Text<core::PrepaymentTargetType>>("target_type",
                                                                                 kTargetDoc),
    field<&PrepaymentApplication::target_id>("target_id"),
    field<&PrepaymentApplication::amount, Exact>("amount", kExactDoc),
    field<&PrepaymentApplication::reversed>("reversed"),
    field<&PrepaymentApplication::created_at>("created_at"),
};

// line_total is never read from the core item. vendor_return_to_py computes it with line_total_of,
// so it always equals quantity times unit_cost at the scale that product yields.
constexpr FieldDef kVendorReturnItemFields[] = {
    field<&VendorReturnItem::id>("id"),
    field<&VendorReturnItem::vendor_return_id>("vendor_return_id"),
    field<&VendorReturnItem::product_id>("product_id"),
    field<&VendorReturnItem::sku>("sku"),
    field<&VendorReturnItem::quantity, Exact>("quantity", kExactDoc),
    field<&VendorReturnItem::unit_cost, Exact>("unit_cost", kExactDoc),
    field<&VendorReturnItem::line_total, Exact>("line_total",
                                                "Exact decimal string: quantity * unit_cost"),
    field<&VendorReturnItem::reason, Text<core::VendorReturnReason>>(
        "reason", "defective, overage, wrong_item, other"),
};

// total_credit is the sum that vendor_return_to_py builds from the items' recomputed line totals,
// not a stored core value.
constexpr FieldDef kVendorReturnFields[] = {
    field<&VendorReturn::id>("id"),
    field<&VendorReturn::number>("number"),
    field<&VendorReturn::supplier_id>("supplier_id"),
    field<&VendorReturn::purchase_order_id>("purchase_order_id"),
    field<&VendorReturn::status, Text<core::VendorReturnStatus>>(
        "status", "draft, pending, processed, cancelled"),
    field<&VendorReturn::currency>("currency"),
    field<&VendorReturn::items>("items"),
    field<&VendorReturn::total_credit, Exact>("total_credit", kExactDoc),
    field<&VendorReturn::credit_generated>("credit_generated"),
    field<&VendorReturn::notes>("notes"),
    field<&VendorReturn::processed_at>("processed_at"),
    field<&VendorReturn::created_at>("created_at"),
    field<&VendorReturn::updated_at>("updated_at"),
};

// quantity * unit_cost, the scales added.
base::Decimal line_total_of(const base::Decimal& quantity,
                            const base::Decimal& unit_cost) {
  // checked_mul yields an empty optional when the product does not fit, and that case throws
  // instead of returning. For example, 2 × 3.50 gives 7.00 at scale 0 + 2 = 2, and 1.5 × 4.25
  // gives 6.375 at scale 3.
  if (auto product = quantity.checked_mul(unit_cost)) return *product;
  throw core::decimal_overflow();
}

// Each sum keeps the larger scale of its terms.
base::Decimal plus_line(const base::Decimal& total, const base::Decimal& line_total) {
  // This follows the same failure rule as line_total_of. For example, 7.00 + 6.375 gives 13.375,
  // keeping scale 3 from the second term.
  if (auto sum = total.checked_add(line_total)) return *sum;
  throw core::decimal_overflow();
}

}  // namespace

// The third argument is a text form built from the format string and the attribute names whose
// values fill its {} slots, listed in slot order: name, then supplier_code.
constinit ClassDef Supplier::py_class = record_class<Supplier, kSupplierFields>(
    "Supplier", "Supplier data.",
    &text_form<Supplier, kSupplierFields, "Supplier(name='{}', code='{}')", "name",
               "supplier_code">);

// The three slots take po_number, status and total_amount in that order.
constinit ClassDef PurchaseOrder::py_class = record_class<PurchaseOrder, kPurchaseOrderFields>(
    "PurchaseOrder", "Purchase order data.",
    &text_form<PurchaseOrder, kPurchaseOrderFields,
               "PurchaseOrder(number='{}', status='{}', total={})", "po_number", "status",
               "total_amount">);

constinit ClassDef SupplierSku::py_class = record_class<SupplierSku, kSupplierSkuFields>(
    "SupplierSku",
    "A supplier-specific SKU and optional unit-cost override for a product.\n"
    "Money values are exact decimal strings.");

constinit ClassDef PaymentObligation::py_class =
    record_class<PaymentObligation, kPaymentObligationFields>(
        "PaymentObligation",
        "A scheduled amount owed to a supplier. Money values are exact decimal\n"
        "strings; dates are ISO strings (YYYY-MM-DD).");

constinit ClassDef PaymentObligationDashboard::py_class =
    record_class<PaymentObligationDashboard, kDashboardFields>(
        "PaymentObligationDashboard",
        "Aggregate summary across payment obligations. Counts are integers, money\n"
        "values are exact decimal strings.");

constinit ClassDef VendorCredit::py_class = record_class<VendorCredit, kVendorCreditFields>(
    "VendorCredit",
    "A vendor credit balance owed by a supplier. Money values are exact decimal\nstrings.");

constinit ClassDef VendorCreditApplication::py_class =
    record_class<VendorCreditApplication, kVendorCreditApplicationFields>(
        "VendorCreditApplication",
        "An application of a vendor credit against a bill or payment obligation.");

constinit ClassDef Prepayment::py_class = record_class<Prepayment, kPrepaymentFields>(
    "Prepayment", "Cash paid to a supplier in advance. Money values are exact decimal strings.");

constinit ClassDef PrepaymentApplication::py_class =
    record_class<PrepaymentApplication, kPrepaymentApplicationFields>(
        "PrepaymentApplication",
        "An application of a prepayment against a bill or payment obligation.");

constinit ClassDef VendorReturnItem::py_class =
    record_class<VendorReturnItem, kVendorReturnItemFields>(
        "VendorReturnItem",
        "A single line on a vendor return. Money values are exact decimal strings.");

constinit ClassDef VendorReturn::py_class = record_class<VendorReturn, kVendorReturnFields>(
    "VendorReturn",
    "A return of goods to a supplier. Money values are exact decimal strings,\n"
    "timestamps RFC 3339 strings, enums snake_case strings.");

// Values follow the order Supplier's brace initialization takes them, with name, supplier_code,
// email and phone moved.
Supplier supplier_to_py(core::Supplier s) {
  return Supplier{s.id,           std::move(s.name), std::move(s.supplier_code),
                  std::move(s.email), std::move(s.phone), s.is_active,
                  s.created_at};
}

// The core member total lands in the slot PurchaseOrder declares as total_amount.
PurchaseOrder purchase_order_to_py(core::PurchaseOrder o) {
  return PurchaseOrder{o.id,    std::move(o.po_number), o.supplier_id, o.status,
                       o.total, o.created_at,           o.updated_at};
}

SupplierSku supplier_sku_to_py(core::SupplierSku s) {
  return SupplierSku{s.id,           s.product_id,     s.supplier_id,    std::move(s.sku),
                     s.unit_cost,    s.currency,       s.min_order_qty,  s.lead_time_days,
                     s.is_preferred, s.created_at,     s.updated_at};
}

PaymentObligation payment_obligation_to_py(core::PaymentObligation o) {
  // checked_sub yields nothing when the difference does not fit, which throws. For example, amount
  // 100.00 and amount_paid 40.50 give 59.50, while amount_paid 120.00 gives -20.00, which the next
  // step turns into zero.
  const std::optional<base::Decimal> rest = o.amount.checked_sub(o.amount_paid);
  if (!rest) throw core::decimal_overflow();
  // An overpaid obligation owes nothing: plain zero, without the operands' scale.
  const base::Decimal outstanding = *rest < base::Decimal() ? base::Decimal() : *rest;
  // There are fourteen values in PaymentObligation's initialization order. amount and amount_paid
  // go out as stored, so for an overpaid obligation amount - amount_paid no longer equals
  // outstanding.
  return PaymentObligation{o.id,
                           std::move(o.number),
                           o.supplier_id,
                           o.purchase_order_id,
                           o.amount,
                           o.amount_paid,
                           outstanding,
                           o.currency,
                           o.due_date,
                           o.status,
                           std::move(o.linked_bill_ids),
                           std::move(o.notes),
                           o.created_at,
                           o.updated_at};
}

// This is a plain copy, because the core dashboard already holds the aggregates.
PaymentObligationDashboard payment_obligation_dashboard_to_py(core::PaymentObligationDashboard d) {
  return PaymentObligationDashboard{d.open_count, d.total_outstanding, d.overdue_count,
                                    d.overdue_amount};
}

// number and memo are moved; everything else is copied in VendorCredit's initialization order.
VendorCredit vendor_credit_to_py(core::VendorCredit c) {
  return VendorCredit{c.id,       std::move(c.number), c.supplier_id, c.vendor_return_id,
                      c.amount,   c.remaining,         c.currency,    c.status,
                      std::move(c.memo), c.created_at, c.updated_at};
}

// Both application converters copy every member in order and move nothing.
VendorCreditApplication vendor_credit_application_to_py(core::VendorCreditApplication a) {
  return VendorCreditApplication{a.id,     a.vendor_credit_id, a.target_type, a.target_id,
                                 a.amount, a.reversed,         a.created_at};
}

// number, method, reference and memo are moved; the rest is copied in Prepayment's initialization
// order.
Prepayment prepayment_to_py(core::Prepayment p) {
  return Prepayment{p.id,         std::move(p.number),    p.supplier_id,       p.amount,
                    p.remaining,  p.currency,             p.status,            std::move(p.method),
                    std::move(p.reference), std::move(p.memo), p.created_at,   p.updated_at};
}

PrepaymentApplication prepayment_application_to_py(core::PrepaymentApplication a) {
  return PrepaymentApplication{a.id,     a.prepayment_id, a.target_type, a.target_id,
                               a.amount, a.reversed,      a.created_at};
}

// Items are rebuilt one at a time so that each line total can be computed. Because r is owned by
// value, each sku and the notes are moved.
VendorReturn vendor_return_to_py(core::VendorReturn r) {
  std::vector<VendorReturnItem> items;
  items.reserve(r.items.size());
  // The sum starts from a default-constructed Decimal, so a return with no items reports that
  // value as total_credit with an empty items list.
  base::Decimal total;
  for (core::VendorReturnItem& line : r.items) {
    // An overflow in any line product or in the running sum throws out of the whole conversion, so
    // no partly summed VendorReturn is returned. For example, lines of 7.00 and 6.375 leave total
    // at 13.375.
    const base::Decimal line_total = line_total_of(line.quantity, line.unit_cost);
    total = plus_line(total, line_total);
    // quantity and unit_cost are copied before sku is moved, and the record carries the computed
    // line_total.
    items.push_back(VendorReturnItem{line.id, line.vendor_return_id, line.product_id,
                                     std::move(line.sku), line.quantity, line.unit_cost,
                                     line_total, line.reason});
  }
  // total is the running sum from the loop, while credit_generated is copied from the core return
  // and is not tied to total here.
  return VendorReturn{r.id,
                      std::move(r.number),
                      r.supplier_id,
                      r.purchase_order_id,
                      r.status,
                      r.currency,
                      std::move(items),
                      total,
                      r.credit_generated,
                      std::move(r.notes),
                      r.processed_at,
                      r.created_at,
                      r.updated_at};
}

}  // namespace veltrane::python
