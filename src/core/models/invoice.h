// Invoice model: invoices with their lines, the inputs that create and change them, the
// payment recorded against one, and the list filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/invoice.h"
#include "core/money.h"

namespace veltrane::core {

// One stored invoice line. Quantity and every money amount are Decimals, so fractional quantities
// such as 2.5 fit. order_item_id and product_id are both optional, so a line need not point at
// either.
struct InvoiceItem {
  base::Uuid id;
  base::Uuid invoice_id;
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::string description;
  base::Decimal quantity;
  std::optional<std::string> unit_of_measure;
  base::Decimal unit_price;
  base::Decimal discount_amount;
  base::Decimal tax_amount;
  base::Decimal line_total;
  // A default-built line has 0. Lines created without a sort order take their position among the
  // new lines instead.
  std::int32_t sort_order = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct Invoice {
  base::Uuid id;
  std::string invoice_number;
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  // A default-built Invoice is a standard draft. UpdateInvoice has neither a status nor a type
  // field, so neither changes through it.
  InvoiceStatus status = InvoiceStatus::kDraft;
  InvoiceType invoice_type = InvoiceType::kStandard;
  base::Timestamp invoice_date;
  base::Timestamp due_date;
  std::optional<std::string> payment_terms;
  // This default member initializer runs on every construction: it parses the code text and takes
  // the value out of the returned optional.
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> billing_name;
  std::optional<std::string> billing_email;
  std::optional<std::string> billing_address;
  std::optional<std::string> billing_city;
  std::optional<std::string> billing_state;
  std::optional<std::string> billing_postal_code;
  std::optional<std::string> billing_country;
  // The header amounts sit beside the per-line amounts in items, and nothing in the struct keeps
  // them in step with each other.
  base::Decimal subtotal;
  base::Decimal discount_amount;
  // Informational: stored as given, nothing is derived from them.
  std::optional<base::Decimal> discount_percent;
  base::Decimal tax_amount;
  std::optional<base::Decimal> tax_rate;
  base::Decimal shipping_amount;
  base::Decimal total;
  base::Decimal amount_paid;
  base::Decimal balance_due;
  std::optional<std::string> po_number;
  std::optional<std::string> notes;
  std::optional<std::string> terms;
  std::optional<std::string> footer;
  // Each event time stays empty on a default-built Invoice; the struct sets none of them itself.
  std::optional<base::Timestamp> sent_at;
  std::optional<base::Timestamp> viewed_at;
  std::optional<base::Timestamp> paid_at;
  std::optional<base::Timestamp> voided_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<InvoiceItem> items;  // ascending sort_order
};

// A new line; an absent sort order is the line's position among the invoice's new lines
// (0 for a line added on its own).
struct CreateInvoiceItem {
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> sku;
  std::string description;
  base::Decimal quantity;
  std::optional<std::string> unit_of_measure;
  base::Decimal unit_price;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::Decimal> tax_amount;
  std::optional<std::int32_t> sort_order;
};

struct CreateInvoice {
  base::Uuid customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<InvoiceType> invoice_type;                // standard
  std::optional<base::Timestamp> invoice_date;            // the creation time
  // Example: with no due_date and payment_terms_days of 45, the due date is 45 days after the
  // invoice date. With both absent, it is 30 days after.
  std::optional<base::Timestamp> due_date;                // invoice date + payment_terms_days
  std::optional<std::string> payment_terms;               // free text, never interpreted
  std::optional<std::int32_t> payment_terms_days;         // 30
  std::optional<CurrencyCode> currency;                   // USD
  std::optional<std::string> billing_name;
  std::optional<std::string> billing_email;
  std::optional<std::string> billing_address;
  std::optional<std::string> billing_city;
  std::optional<std::string> billing_state;
  std::optional<std::string> billing_postal_code;
  std::optional<std::string> billing_country;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> tax_rate;
  std::optional<base::Decimal> shipping_amount;
  std::optional<std::string> po_number;
  std::optional<std::string> notes;
  std::optional<std::string> terms;
  std::optional<std::string> footer;
  // Lines without a sort order take their index in this vector. Three such lines get 0, 1 and 2,
  // while a line given sort_order 7 keeps 7 wherever it sits.
  std::vector<CreateInvoiceItem> items;
};

// Header changes; an absent field keeps the stored value.
struct UpdateInvoice {
  // Because absence keeps the stored value, none of these optional texts or amounts can be cleared
  // back to NULL through this type. Status, type, currency, customer and lines are not part of it
  // at all.
  std::optional<base::Timestamp> due_date;
  std::optional<std::string> payment_terms;
  std::optional<std::string> billing_name;
  std::optional<std::string> billing_email;
  std::optional<std::string> billing_address;
  std::optional<std::string> billing_city;
  std::optional<std::string> billing_state;
  std::optional<std::string> billing_postal_code;
  std::optional<std::string> billing_country;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::Decimal> discount_percent;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> tax_rate;
  std::optional<base::Decimal> shipping_amount;
  std::optional<std::string> po_number;
  std::optional<std::string> notes;
  std::optional<std::string> terms;
  std::optional<std::string> footer;
};

// Replaces every editable column of a line: absent texts become NULL, absent amounts 0 and
// an absent sort order 0.
struct UpdateInvoiceItem {
  // Example: an update that sends only description, quantity and unit price sets sku and
  // unit_of_measure to NULL, and discount, tax and sort order to 0. A caller must resend every
  // value it wants kept.
  std::optional<std::string> sku;
  std::string description;
  base::Decimal quantity;
  std::optional<std::string> unit_of_measure;
  base::Decimal unit_price;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::Decimal> tax_amount;
  std::optional<std::int32_t> sort_order;
};

// Only the amount is used; the other texts are accepted and not stored.
struct RecordInvoicePayment {
  base::Decimal amount;
  std::optional<std::string> payment_method;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
};

// Every range is given as separate optional lower and upper bounds, so either end may stay open.
// limit and offset are unsigned, so a negative page position cannot be expressed.
struct InvoiceFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> order_id;
  std::optional<InvoiceStatus> status;
  std::optional<InvoiceType> invoice_type;
  std::optional<bool> overdue_only;
  std::optional<base::Timestamp> invoice_date_from;
  std::optional<base::Timestamp> invoice_date_to;
  std::optional<base::Timestamp> due_date_from;
  std::optional<base::Timestamp> due_date_to;
  std::optional<std::string> search;
  std::optional<base::Decimal> min_total;
  std::optional<base::Decimal> max_total;
  std::optional<base::Decimal> min_balance_due;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
