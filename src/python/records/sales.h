// Record classes of customers, products and orders: the values handed back to Python, each
// holding its own copy taken once from the stored record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/cart.h"
#include "core/enums/customer.h"
#include "core/enums/order.h"
#include "core/enums/product.h"
#include "core/models/cart.h"
#include "core/models/customer.h"
#include "core/models/order.h"
#include "core/models/product.h"
#include "core/money.h"
#include "python/binding/class_def.h"
#include "python/inputs/sales.h"

namespace veltrane::python {

// Customer is the copy handed to Python; customer_to_py builds it from a core::Customer. The
// static py_class is a single class description shared by every instance of the struct.
struct Customer {
  base::Uuid id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> phone;
  // A Customer built without a status reads as kActive, and accepts_marketing defaults to false.
  core::CustomerStatus status = core::CustomerStatus::kActive;
  bool accepts_marketing = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct OrderItem {
  base::Uuid id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  // total is stored next to quantity and unit_price and is not derived from them anywhere in this
  // header, so it keeps whatever value the converter gives it.
  base::Decimal total;
  static ClassDef py_class;
};

struct Order {
  base::Uuid id;
  std::string order_number;
  base::Uuid customer_id;
  core::OrderStatus status = core::OrderStatus::kPending;
  base::Decimal total_amount;
  // The default currency is the code that parse_currency_code returns for "USD". The * takes the
  // value held inside the returned optional.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::PaymentStatus payment_status = core::PaymentStatus::kPending;
  core::FulfillmentStatus fulfillment_status = core::FulfillmentStatus::kUnfulfilled;
  std::optional<std::string> tracking_number;
  // The order lines are held by value, so an Order owns its own OrderItem copies and does not
  // point back into the stored order.
  std::vector<OrderItem> items;
  // A new Order starts at version 1, not 0.
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Variants, attributes and SEO data are not carried: variants come one at a time.
struct Product {
  base::Uuid id;
  std::string name;
  std::string slug;
  std::string description;
  // A Product built without a status defaults to kDraft, unlike Customer, which defaults to
  // kActive.
  core::ProductStatus status = core::ProductStatus::kDraft;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct ProductVariant {
  base::Uuid id;
  base::Uuid product_id;
  std::string sku;
  std::string name;
  base::Decimal price;
  // compare_at_price stays empty when the variant has no comparison price; price is always
  // present.
  std::optional<base::Decimal> compare_at_price;
  bool is_default = false;
  static ClassDef py_class;
};

struct CartItem {
  base::Uuid id;
  base::Uuid cart_id;
  // A cart line may carry neither a product_id nor a variant_id, so both are optional while sku
  // and name are always set.
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> variant_id;
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  // original_price is optional, but discount_amount, tax_amount and total are plain decimals that
  // are always present.
  std::optional<base::Decimal> original_price;
  base::Decimal discount_amount;
  base::Decimal tax_amount;
  base::Decimal total;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// The lines and addresses are held and handed out as new objects on every read.
struct Cart {
  base::Uuid id;
  std::string cart_number;
  // The cart may have no customer, so customer_id, customer_email and customer_name can all be
  // empty.
  std::optional<base::Uuid> customer_id;
  core::CartStatus status = core::CartStatus::kActive;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_amount;
  base::Decimal discount_amount;
  base::Decimal grand_total;
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_name;
  std::optional<std::string> payment_method;
  core::CartPaymentStatus payment_status = core::CartPaymentStatus::kNone;
  std::string fulfillment_type;  // the text form, or "Shipping" when the cart has none
  std::optional<std::string> shipping_method;
  std::optional<std::string> coupon_code;
  std::optional<std::string> notes;
  // item_count is a stored field that defaults to 0. It is not computed from the lines vector
  // here.
  std::int32_t item_count = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  // expires_at is empty when the cart has no expiry.
  std::optional<base::Timestamp> expires_at;
  std::vector<CartItem> lines;
  std::optional<CartAddress> shipping;
  std::optional<CartAddress> billing;
  static ClassDef py_class;
};

struct ShippingRate {
  std::string id;
  std::string carrier;
  std::string service;
  std::optional<std::string> description;
  base::Decimal price;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::optional<std::int32_t> estimated_days;
  // estimated_days and estimated_delivery are independent optionals, so either, both or neither
  // may be set.
  std::optional<base::Timestamp> estimated_delivery;
  static ClassDef py_class;
};

struct CheckoutResult {
  base::Uuid order_id;
  std::string order_number;
  base::Uuid cart_id;
  // payment_id is empty when the checkout produced no payment record. order_id and cart_id are
  // always present.
  std::optional<base::Uuid> payment_id;
  base::Decimal total_charged;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  static ClassDef py_class;
};

// Each converter takes its core record by value, so a caller can pass it with std::move to avoid a
// copy. Passing an lvalue costs one copy into the parameter.
Customer customer_to_py(core::Customer customer);
CartItem cart_item_to_py(core::CartItem item);
Cart cart_to_py(core::Cart cart);
ShippingRate shipping_rate_to_py(core::ShippingRate rate);
CheckoutResult checkout_result_to_py(core::CheckoutResult result);
// Field by field, nothing checked.
core::CartAddress cart_address_to_core(CartAddress address);
Order order_to_py(core::Order order);
Product product_to_py(core::Product product);
ProductVariant product_variant_to_py(core::ProductVariant variant);

}  // namespace veltrane::python
