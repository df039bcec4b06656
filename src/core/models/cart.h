// Cart model: carts with their lines and addresses, the inputs of the cart storage, and the
// shared rules of totals and line checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/cart.h"
#include "core/enums/x402.h"
#include "core/models/order.h"

namespace veltrane::core {

// The amounts the totals read come first.
struct CartItem {
  base::Decimal unit_price;
  std::int32_t quantity = 0;
  base::Decimal discount_amount;
  base::Decimal tax_amount;
  base::Uuid id;
  base::Uuid cart_id;
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<base::Decimal> original_price;
  base::Decimal total;
  std::optional<base::Decimal> weight;
  bool requires_shipping = true;
  std::optional<base::json::Value> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The postal address of a cart.
struct CartAddress {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> company;
  std::string line1;
  std::optional<std::string> line2;
  std::string city;
  std::optional<std::string> state;
  std::string postal_code;
  std::string country;
  std::optional<std::string> phone;
  std::optional<std::string> email;
};

struct Cart {
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_amount;
  base::Decimal discount_amount;
  base::Decimal grand_total;
  std::vector<CartItem> items;
  base::Uuid id;
  std::string cart_number;
  std::optional<base::Uuid> customer_id;
  CartStatus status = CartStatus::kActive;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_name;
  std::optional<CartAddress> shipping_address;
  std::optional<CartAddress> billing_address;
  bool billing_same_as_shipping = true;
  std::optional<FulfillmentType> fulfillment_type;
  std::optional<std::string> shipping_method;
  std::optional<std::string> shipping_carrier;
  std::optional<base::Timestamp> estimated_delivery;
  std::optional<std::string> payment_method;
  std::optional<std::string> payment_token;
  CartPaymentStatus payment_status = CartPaymentStatus::kNone;
  std::optional<std::string> coupon_code;
  std::optional<std::string> discount_description;
  std::optional<base::Uuid> order_id;
  std::optional<std::string> order_number;
  std::optional<std::string> notes;
  std::optional<base::json::Value> metadata;
  bool inventory_reserved = false;
  std::optional<base::Timestamp> reservation_expires_at;
  std::optional<base::Timestamp> expires_at;
  std::optional<base::Timestamp> completed_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::optional<std::string> x402_payer_address;
  std::optional<X402Network> x402_network;
  std::optional<X402Asset> x402_asset;
  std::optional<base::Uuid> x402_intent_id;
  std::optional<X402IntentStatus> x402_status;

  // subtotal = Σ(unit_price × quantity − item discount); grand_total = subtotal + tax +
  // shipping − discount. Nothing is rounded; overflow throws ValidationError
  // "Decimal overflow" and leaves the cart unchanged.
  void recalculate_totals();

  // At least one line; a customer id or an e-mail (even empty); a shipping address when any
  // line requires shipping.
  bool is_ready_for_checkout() const;
};

// The input of adding an item to a cart; an absent requires_shipping counts as true.
struct AddCartItem {
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  std::optional<base::Decimal> original_price;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<base::Decimal> weight;
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> variant_id;
  std::optional<bool> requires_shipping;
  std::optional<base::json::Value> metadata;
};

// Every field optional; the currency defaults to USD, no expiry without minutes.
struct CreateCart {
  std::optional<base::Uuid> customer_id;
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_name;
  std::optional<CurrencyCode> currency;
  std::optional<std::int64_t> expires_in_minutes;
  std::optional<std::vector<AddCartItem>> items;
  std::optional<CartAddress> shipping_address;
  std::optional<CartAddress> billing_address;
  std::optional<std::string> notes;
  std::optional<base::json::Value> metadata;
};

// An absent field leaves its column unchanged; nothing can be set back to NULL.
struct UpdateCart {
  std::optional<base::Uuid> customer_id;
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_phone;
  std::optional<std::string> customer_name;
  std::optional<CartAddress> shipping_address;
  std::optional<CartAddress> billing_address;
  std::optional<bool> billing_same_as_shipping;
  std::optional<FulfillmentType> fulfillment_type;
  std::optional<std::string> shipping_method;
  std::optional<std::string> shipping_carrier;
  std::optional<std::string> coupon_code;
  std::optional<base::Decimal> discount_amount;
  std::optional<std::string> discount_description;
  std::optional<std::string> notes;
  std::optional<base::json::Value> metadata;
};

struct UpdateCartItem {
  std::optional<std::int32_t> quantity;
  std::optional<base::Decimal> unit_price;
  std::optional<base::Decimal> discount_amount;
  std::optional<base::json::Value> metadata;
};

struct SetCartShippingInput {
  CartAddress address;
  std::optional<std::string> shipping_method;
  std::optional<std::string> shipping_carrier;
  std::optional<base::Decimal> shipping_amount;  // absent is stored as 0
};

struct SetCartPaymentInput {
  std::string payment_method;
  std::optional<std::string> payment_token;
  std::optional<CartAddress> billing_address;  // absent keeps the stored one
};

struct ShippingRate {
  std::string id;
  std::string carrier;
  std::string service;
  std::string description;
  base::Decimal price;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::int32_t> estimated_days;
  std::optional<base::Timestamp> estimated_delivery;
};

struct CheckoutResult {
  base::Uuid order_id;
  std::string order_number;
  base::Uuid cart_id;
  std::optional<base::Uuid> payment_id;
  base::Decimal total_charged;
  CurrencyCode currency = *parse_currency_code("USD");
};

// What an x402 checkout answers: what to pay, the linked intent still to be signed, the
// payment under way, or the completed checkout.
struct X402PaymentRequired {
  std::string resource;
  std::string description;
  base::Uuid cart_id;
  std::uint64_t amount = 0;
  std::uint64_t chain_id = 0;
  std::uint64_t valid_for = 3600;
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
};
struct X402AwaitingIntent {
  std::string signing_hash;  // empty when the intent has none
  std::string description;
  std::string resource;
  base::Uuid cart_id;
  base::Uuid intent_id;
  std::uint64_t amount = 0;
  std::uint64_t reserved_a = 0;  // always zero
  std::uint64_t reserved_b = 0;  // always zero
  X402Asset asset = X402Asset::kUsdc;
  X402Network network = X402Network::kVelChain;
};
struct X402PaymentInProgress {
  std::optional<std::int64_t> sequence_number;
  base::Uuid cart_id;
  base::Uuid intent_id;
  std::optional<base::Uuid> batch_id;
  X402IntentStatus status = X402IntentStatus::kSigned;
};
using X402CheckoutOutcome =
    std::variant<X402PaymentRequired, X402AwaitingIntent, X402PaymentInProgress, CheckoutResult>;

// An absent field does not filter; count honours only customer_id and status.
struct CartFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<std::string> customer_email;
  std::optional<CartStatus> status;
  std::optional<bool> has_items;
  std::optional<bool> is_abandoned;
  std::optional<base::Timestamp> created_after;
  std::optional<base::Timestamp> created_before;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// The same rule as order_item_line_total, kept with the cart model.
base::Decimal cart_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                   const std::optional<base::Decimal>& discount,
                                   const std::optional<base::Decimal>& tax);

// Checks sku and name (not blank), quantity (positive), unit_price and original_price (not
// negative) in that order; throws InvalidInput with the first problem's field and message.
void validate_line_item_input(const AddCartItem& item);

// Keeps the postal fields; names, company, phone and e-mail are dropped.
Address cart_address_into_address(CartAddress address);

}  // namespace veltrane::core
