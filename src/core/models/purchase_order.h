// Purchasing model: suppliers, and purchase orders with their lines. Receiving records the
// quantities that arrived against a line; nothing here moves stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/purchase_order.h"
#include "core/money.h"

namespace veltrane::core {

struct Supplier {
  base::Uuid id;
  std::string supplier_code;
  std::string name;
  std::optional<std::string> contact_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_id;
  // New suppliers default to payment due on receipt, while a PurchaseOrder defaults to net 30.
  PaymentTerms payment_terms = PaymentTerms::kDueOnReceipt;
  // The parse result is dereferenced, so this default relies on "USD" parsing to a code.
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<int32_t> lead_time_days;
  std::optional<base::Decimal> minimum_order;
  bool is_active = true;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateSupplier {
  std::string name;
  // Optional on create, unlike Supplier.supplier_code, which every stored supplier holds as plain
  // text.
  std::optional<std::string> supplier_code;
  std::optional<std::string> contact_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_id;
  std::optional<std::string> notes;
  // Absent here, yet Supplier holds terms and currency as non-optional fields, so a stored
  // supplier always has values for them.
  std::optional<PaymentTerms> payment_terms;
  std::optional<CurrencyCode> currency;
  std::optional<int32_t> lead_time_days;
  std::optional<base::Decimal> minimum_order;
};

// Absent fields keep the stored value; nothing can be set back to NULL.
struct UpdateSupplier {
  std::optional<std::string> name;
  std::optional<std::string> contact_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> website;
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_id;
  std::optional<std::string> notes;
  std::optional<PaymentTerms> payment_terms;
  std::optional<CurrencyCode> currency;
  std::optional<int32_t> lead_time_days;
  std::optional<base::Decimal> minimum_order;
  // The one field here with no counterpart in CreateSupplier, so activity can only be changed
  // through an update.
  std::optional<bool> is_active;
};

struct SupplierFilter {
  std::optional<std::string> search;
  std::optional<std::string> country;
  std::optional<bool> active_only;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// One ordered line; quantities are decimals, so fractional units of measure fit.
struct PurchaseOrderItem {
  base::Uuid id;
  base::Uuid purchase_order_id;
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  std::optional<std::string> supplier_sku;
  base::Decimal quantity_ordered;
  // Receipts name this line through ReceivePurchaseOrderLine.item_id.
  base::Decimal quantity_received;
  std::optional<std::string> unit_of_measure;
  base::Decimal unit_cost;
  base::Decimal line_total;
  // Non-optional here though optional on CreatePurchaseOrderItem, where an absent amount adds or
  // removes nothing in purchase_order_line_total.
  base::Decimal tax_amount;
  base::Decimal discount_amount;
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct PurchaseOrder {
  base::Uuid id;
  std::string po_number;
  base::Uuid supplier_id;
  // Orders start as drafts; purchase_order_transition_allowed lets a draft move only to pending
  // approval or cancelled, and lets completed and cancelled orders move nowhere else.
  PurchaseOrderStatus status = PurchaseOrderStatus::kDraft;
  base::Timestamp order_date;
  std::optional<base::Timestamp> expected_date;
  std::optional<base::Timestamp> delivered_date;
  std::optional<std::string> ship_to_address;
  std::optional<std::string> ship_to_city;
  std::optional<std::string> ship_to_state;
  std::optional<std::string> ship_to_postal_code;
  std::optional<std::string> ship_to_country;
  PaymentTerms payment_terms = PaymentTerms::kNet30;
  // Same dereferenced "USD" default as Supplier.currency.
  CurrencyCode currency = *parse_currency_code("USD");
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_cost;
  base::Decimal discount_amount;
  base::Decimal total;
  base::Decimal amount_paid;
  std::optional<std::string> supplier_reference;
  std::optional<std::string> notes;
  std::optional<std::string> supplier_notes;
  std::optional<std::string> approved_by;
  std::optional<base::Timestamp> approved_at;
  std::optional<base::Timestamp> sent_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<PurchaseOrderItem> items;
};

// Input for one new line; purchase_order_line_total reads quantity, unit_cost, discount_amount and
// tax_amount from it.
struct CreatePurchaseOrderItem {
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  std::optional<std::string> supplier_sku;
  // Multiplied by unit_cost exactly: 2.5 units at 4.00 give 10.00 before discount and tax.
  base::Decimal quantity;
  std::optional<std::string> unit_of_measure;
  base::Decimal unit_cost;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> notes;
};

// Request to open an order for supplier_id with the lines in items; every header money field is
// optional.
struct CreatePurchaseOrder {
  base::Uuid supplier_id;
  std::optional<base::Timestamp> order_date;
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> ship_to_address;
  std::optional<std::string> ship_to_city;
  std::optional<std::string> ship_to_state;
  std::optional<std::string> ship_to_postal_code;
  std::optional<std::string> ship_to_country;
  std::optional<PaymentTerms> payment_terms;
  std::optional<CurrencyCode> currency;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> shipping_cost;
  std::optional<base::Decimal> discount_amount;
  std::optional<std::string> notes;
  std::optional<std::string> supplier_notes;
  std::vector<CreatePurchaseOrderItem> items;
};

// Absent fields keep the stored value; nothing can be set back to NULL.
struct UpdatePurchaseOrder {
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> ship_to_address;
  std::optional<std::string> ship_to_city;
  std::optional<std::string> ship_to_state;
  std::optional<std::string> ship_to_postal_code;
  std::optional<std::string> ship_to_country;
  std::optional<PaymentTerms> payment_terms;
  std::optional<base::Decimal> tax_amount;
  std::optional<base::Decimal> shipping_cost;
  std::optional<base::Decimal> discount_amount;
  std::optional<std::string> notes;
  std::optional<std::string> supplier_notes;
  // Can be set only through an update; CreatePurchaseOrder has no such field.
  std::optional<std::string> supplier_reference;
};

// Keyset position: the order_date text and id text of the last order seen.
struct PurchaseOrderCursor {
  std::string order_date;
  std::string id;
};

struct PurchaseOrderFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<PurchaseOrderStatus> status;
  std::optional<base::Timestamp> from_date;
  std::optional<base::Timestamp> to_date;
  std::optional<base::Decimal> min_total;
  std::optional<base::Decimal> max_total;
  std::optional<PurchaseOrderCursor> cursor;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// One arrival against an existing line, named by its PurchaseOrderItem id; quantity is what
// arrived in this receipt.
struct ReceivePurchaseOrderLine {
  base::Uuid item_id;
  base::Decimal quantity;
  std::optional<std::string> notes;
};

// A receipt covering one or more lines, with notes for the whole receipt beside each line's own
// notes.
struct ReceivePurchaseOrder {
  std::vector<ReceivePurchaseOrderLine> lines;
  std::optional<std::string> notes;
};

// quantity × unit_cost − discount + tax, exact; an overflow is a DecimalError.
base::Decimal purchase_order_line_total(const CreatePurchaseOrderItem& item);

// Whether an order may move from `from` to `to` (the same status always may).
bool purchase_order_transition_allowed(PurchaseOrderStatus from, PurchaseOrderStatus to);

}  // namespace veltrane::core
