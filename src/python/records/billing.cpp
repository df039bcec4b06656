/*
 * Defines the Python classes for payments, refunds and invoices, and the converters that build
 * their records from core models. Each class lists its attributes in a FieldDef table. Money
 * members stay base::Decimal in the record and become Python floats through form::DecimalFloat
 * when read, while statuses and payment methods are shown as text. record_class builds the Payment
 * and Refund classes, but Invoice's ClassDef is written out in full so it can also carry the
 * computed balance_due property. Each class gets a text form whose placeholders are filled from
 * named attributes.
 */
#include "python/records/billing.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/binding/frame.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using PaymentStatusText = form::Enum<core::PaymentTransactionStatus, EnumStyle::kText>;
using PaymentMethodText = form::Enum<core::PaymentMethodType, EnumStyle::kText>;
using RefundStatusText = form::Enum<core::RefundStatus, EnumStyle::kText>;
using InvoiceStatusText = form::Enum<core::InvoiceStatus, EnumStyle::kText>;

// Taken on the two floats the attributes show, so it reads as their difference does in Python.
double balance_due(const Invoice& invoice) {
  // Both operands are converted to floats first. For example, a total of 10.10 with 10.00 paid
  // gives 0.09999999999999964, matching Python's 10.1 - 10.0, not an exact 0.10.
  return decimal_to_py_float(invoice.total) - decimal_to_py_float(invoice.amount_paid);
}

// Table order is the attribute order Python sees. amount goes out as a float, while status and
// payment_method go out as text.
constexpr FieldDef kPaymentFields[] = {
    field<&Payment::id>("id"),
    field<&Payment::payment_number>("payment_number"),
    field<&Payment::order_id>("order_id"),
    field<&Payment::invoice_id>("invoice_id"),
    field<&Payment::customer_id>("customer_id"),
    field<&Payment::idempotency_key>("idempotency_key"),
    field<&Payment::amount, form::DecimalFloat>("amount"),
    field<&Payment::currency>("currency"),
    field<&Payment::status, PaymentStatusText>("status"),
    field<&Payment::payment_method, PaymentMethodText>("payment_method"),
    field<&Payment::version>("version"),
    field<&Payment::created_at>("created_at"),
    field<&Payment::updated_at>("updated_at"),
};

constexpr FieldDef kRefundFields[] = {
    field<&Refund::id>("id"),
    field<&Refund::payment_id>("payment_id"),
    field<&Refund::idempotency_key>("idempotency_key"),
    field<&Refund::amount, form::DecimalFloat>("amount"),
    field<&Refund::status, RefundStatusText>("status"),
    field<&Refund::reason>("reason"),
    field<&Refund::created_at>("created_at"),
};

constexpr FieldDef kInvoiceFields[] = {
    field<&Invoice::id>("id"),
    field<&Invoice::invoice_number>("invoice_number"),
    field<&Invoice::customer_id>("customer_id"),
    field<&Invoice::order_id>("order_id"),
    field<&Invoice::status, InvoiceStatusText>("status"),
    field<&Invoice::subtotal, form::DecimalFloat>("subtotal"),
    field<&Invoice::tax_amount, form::DecimalFloat>("tax_amount"),
    field<&Invoice::total, form::DecimalFloat>("total"),
    field<&Invoice::amount_paid, form::DecimalFloat>("amount_paid"),
    field<&Invoice::due_date>("due_date"),
    field<&Invoice::created_at>("created_at"),
};

// Holds values derived on access rather than stored; balance_due comes from the record's total and
// amount_paid.
constexpr MethodDef kInvoiceProperties[] = {
    computed_property<&balance_due>("balance_due"),
};

}  // namespace

// The placeholders are filled in order from the names that follow. Those four names must match the
// four braces and each must exist in kPaymentFields.
constinit ClassDef Payment::py_class = record_class<Payment, kPaymentFields>(
    "Payment", "Payment data returned from operations.",
    &text_form<Payment, kPaymentFields, "Payment(number='{}', amount={} {}, status='{}')",
               "payment_number", "amount", "currency", "status">);

// Refund's text form shows its id, since the record has no number member.
constinit ClassDef Refund::py_class = record_class<Refund, kRefundFields>(
    "Refund", "Refund data returned from operations.",
    &text_form<Refund, kRefundFields, "Refund(id='{}', amount={}, status='{}')", "id", "amount",
               "status">);

// Unlike Payment and Refund, this class is spelled out as a full ClassDef, which lets
// kInvoiceProperties sit beside the field table.
constinit ClassDef Invoice::py_class = ClassDef{"Invoice",
                                                "Invoice data.",
                                                sizeof(PyInstance<Invoice>),
                                                &dealloc_instance<Invoice>,
                                                kInvoiceFields,
                                                kInvoiceProperties,
                                                nullptr,
                                                &text_form<Invoice, kInvoiceFields,
                                                           "Invoice(number='{}', status='{}', total={})",
                                                           "invoice_number", "status", "total">,
                                                {}};

// Uses positional aggregate initialisation, so the argument order must follow Payment's member
// order. Owned strings are moved out of the by-value parameter, and everything else is copied.
Payment payment_to_py(core::Payment p) {
  return Payment{p.id,       std::move(p.payment_number), p.order_id,       p.invoice_id,
                 p.customer_id, std::move(p.idempotency_key), p.amount,    p.currency,
                 p.status,   p.payment_method,             p.version,        p.created_at,
                 p.updated_at};
}

// Same pattern as payment_to_py; the Refund record carries created_at as its only timestamp.
Refund refund_to_py(core::Refund r) {
  return Refund{r.id,     r.payment_id, std::move(r.idempotency_key), r.amount,
                r.status, std::move(r.reason), r.created_at};
}

// subtotal, tax_amount, total and amount_paid are copied as exact decimals. The float view is
// applied only when Python reads them.
Invoice invoice_to_py(core::Invoice i) {
  return Invoice{i.id,         std::move(i.invoice_number), i.customer_id, i.order_id,
                 i.status,     i.subtotal,                  i.tax_amount,  i.total,
                 i.amount_paid, i.due_date,                 i.created_at};
}

}  // namespace veltrane::python
