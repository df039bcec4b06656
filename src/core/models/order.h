// Order model: orders with their items and addresses, the inputs that create and change
// them, the list filter, and the rules every order input passes before it is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/order.h"
#include "core/money.h"

namespace veltrane::core {

// The postal address of an order (shipping or billing).
struct Address {
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> state;
  std::string postal_code;
  std::string country;

  friend bool operator==(const Address&, const Address&) = default;
};

struct OrderItem {
  base::Uuid id;
  base::Uuid order_id;
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  base::Decimal discount;
  base::Decimal tax_amount;
  base::Decimal total;
};

struct Order {
  base::Uuid id;
  std::string order_number;
  base::Uuid customer_id;
  OrderStatus status = OrderStatus::kPending;
  base::Timestamp order_date;
  base::Decimal total_amount;
  CurrencyCode currency = *parse_currency_code("USD");
  PaymentStatus payment_status = PaymentStatus::kPending;
  FulfillmentStatus fulfillment_status = FulfillmentStatus::kUnfulfilled;
  std::optional<std::string> payment_method;
  std::optional<std::string> shipping_method;
  std::optional<std::string> tracking_number;
  std::optional<std::string> notes;
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
  std::vector<OrderItem> items;
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateOrderItem {
  base::Uuid product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  std::optional<base::Decimal> discount;
  std::optional<base::Decimal> tax_amount;
};

struct CreateOrder {
  base::Uuid customer_id;
  std::vector<CreateOrderItem> items;
  std::optional<CurrencyCode> currency;  // absent means USD
  std::optional<std::string> notes;
  std::optional<std::string> payment_method;
  std::optional<std::string> shipping_method;
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
};

// Every field optional; an absent one leaves its column unchanged. Nothing can be set back
// to NULL.
struct UpdateOrder {
  std::optional<OrderStatus> status;
  std::optional<PaymentStatus> payment_status;
  std::optional<FulfillmentStatus> fulfillment_status;
  std::optional<std::string> tracking_number;
  std::optional<std::string> notes;
  std::optional<Address> shipping_address;
  std::optional<Address> billing_address;
};

// An absent field does not filter. The cursor is the (order_date text, id text) of the
// last order of the previous page, as stored.
struct OrderFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<OrderStatus> status;
  std::optional<PaymentStatus> payment_status;
  std::optional<FulfillmentStatus> fulfillment_status;
  std::optional<base::Timestamp> from_date;
  std::optional<base::Timestamp> to_date;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  std::optional<std::pair<std::string, std::string>> cursor;
};

// unit_price × quantity − discount + tax (absent counts as 0), rounded to 2 places with ties
// to even; a value with 2 or fewer places is unchanged. Overflow throws ValidationError
// "Decimal overflow".
base::Decimal order_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                    const std::optional<base::Decimal>& discount,
                                    const std::optional<base::Decimal>& tax);

// One order line: ids not nil, SKU rules, name 1 to 255, quantity at least 1, amounts not
// negative, discount not above the subtotal, total not negative. Throws the first failure.
void validate_order_item_amounts(const CreateOrderItem& item);

// line1, city, postal code, country, then line2 and state when given; field names are
// `prefix` + ".line1" and so on. Throws the first failure.
void validate_address(const Address& address, std::string_view prefix);

// Everything an order input must pass before anything is written: customer id, currency,
// at least one item, each item, then the two addresses. Reads nothing stored.
void validate_new_order(const CreateOrder& order);

// "ORD-" Unix seconds "-" six-digit microseconds "-" eight upper-case hex digits of a
// process-wide counter that starts at 0.
std::string next_order_number(const base::Clock& clock = base::default_clock());

// The status rules of an order update. `effective_payment` is the payment status the order
// will have after the update. Throws InvalidOrderStatusTransition, OrderCannotBeCancelled or
// OrderCannotBeRefunded; returns true when the target needs the shipping pass.
bool check_order_status_change(OrderStatus from, OrderStatus to, PaymentStatus effective_payment);

}  // namespace veltrane::core
