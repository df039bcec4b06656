/*
 * Defines the Python classes for customers, orders and their items, products and variants, carts
 * with items and addresses, shipping rates and checkout results, and the functions that build them
 * from core models, plus one that turns a cart address back into its core form. Each class comes
 * from a constexpr field table; Decimal money fields use form::DecimalFloat and enum fields use
 * the text style. Customer, Order and Cart also get computed properties, which are free functions
 * called on the stored record when the attribute is read. Cart's items and addresses are held in
 * members left out of the field table and reached only through those properties, which cart_to_py
 * fills along with the derived item_count and fulfillment_type.
 */
#include "python/records/sales.h"

#include <cstddef>
#include <utility>

#include "core/enums/enum_text.h"
#include "python/binding/classes.h"
#include "python/binding/frame.h"
#include "python/values/conversions.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using CustomerStatusText = form::Enum<core::CustomerStatus, EnumStyle::kText>;
using OrderStatusText = form::Enum<core::OrderStatus, EnumStyle::kText>;
using PaymentStatusText = form::Enum<core::PaymentStatus, EnumStyle::kText>;
using FulfillmentStatusText = form::Enum<core::FulfillmentStatus, EnumStyle::kText>;
using ProductStatusText = form::Enum<core::ProductStatus, EnumStyle::kText>;
using CartStatusText = form::Enum<core::CartStatus, EnumStyle::kText>;
using CartPaymentStatusText = form::Enum<core::CartPaymentStatus, EnumStyle::kText>;

// A record class that also has computed attributes, listed after its fields.
template <NativeClass V, const auto& Fields, const auto& Properties>
constexpr ClassDef record_class_with_properties(const char* name, const char* doc, reprfunc text) {
  // Both the instance size and the dealloc hook are taken from V, so a field or property table
  // written for one record type must be passed with that same V.
  return ClassDef{
      name, doc, sizeof(PyInstance<V>), &dealloc_instance<V>, Fields, Properties, nullptr,
      text, {}};
}

// Joins with one space and no trimming: first "Jo" and last "" give "Jo " with a trailing space;
// two empty names give " ".
std::string full_name(const Customer& customer) {
  return customer.first_name + " " + customer.last_name;
}

// Counts the same items vector that the items field exposes, so the two always agree.
std::size_t item_count(const Order& order) {
  return order.items.size();
}

// status is shown in the text style; the other fields use their default forms.
constexpr FieldDef kCustomerFields[] = {
    field<&Customer::id>("id"),
    field<&Customer::email>("email"),
    field<&Customer::first_name>("first_name"),
    field<&Customer::last_name>("last_name"),
    field<&Customer::phone>("phone"),
    field<&Customer::status, CustomerStatusText>("status"),
    field<&Customer::accepts_marketing>("accepts_marketing"),
    field<&Customer::created_at>("created_at"),
    field<&Customer::updated_at>("updated_at"),
};

// full_name is not stored; it is rebuilt from first_name and last_name each time it is read.
constexpr MethodDef kCustomerProperties[] = {
    computed_property<&full_name>("full_name", "Get the full name."),
};

// quantity keeps its default form while both money fields go through DecimalFloat.
constexpr FieldDef kOrderItemFields[] = {
    field<&OrderItem::id>("id"),
    field<&OrderItem::sku>("sku"),
    field<&OrderItem::name>("name"),
    field<&OrderItem::quantity>("quantity"),
    field<&OrderItem::unit_price, form::DecimalFloat>("unit_price"),
    field<&OrderItem::total, form::DecimalFloat>("total"),
};

// items exposes the vector of OrderItem records built in order_to_py.
constexpr FieldDef kOrderFields[] = {
    field<&Order::id>("id"),
    field<&Order::order_number>("order_number"),
    field<&Order::customer_id>("customer_id"),
    field<&Order::status, OrderStatusText>("status"),
    field<&Order::total_amount, form::DecimalFloat>("total_amount"),
    field<&Order::currency>("currency"),
    field<&Order::payment_status, PaymentStatusText>("payment_status"),
    field<&Order::fulfillment_status, FulfillmentStatusText>("fulfillment_status"),
    field<&Order::tracking_number>("tracking_number"),
    field<&Order::items>("items"),
    field<&Order::version>("version"),
    field<&Order::created_at>("created_at"),
    field<&Order::updated_at>("updated_at"),
};

// Computed on each read from items; not a stored field, unlike Cart's item_count.
constexpr MethodDef kOrderProperties[] = {
    computed_property<&item_count>("item_count", "Get the number of items in the order."),
};

constexpr FieldDef kProductFields[] = {
    field<&Product::id>("id"),
    field<&Product::name>("name"),
    field<&Product::slug>("slug"),
    field<&Product::description>("description"),
    field<&Product::status, ProductStatusText>("status"),
    field<&Product::created_at>("created_at"),
    field<&Product::updated_at>("updated_at"),
};

// compare_at_price may be absent, so its DecimalFloat form is wrapped in form::Optional.
constexpr FieldDef kProductVariantFields[] = {
    field<&ProductVariant::id>("id"),
    field<&ProductVariant::product_id>("product_id"),
    field<&ProductVariant::sku>("sku"),
    field<&ProductVariant::name>("name"),
    field<&ProductVariant::price, form::DecimalFloat>("price"),
    field<&ProductVariant::compare_at_price, form::Optional<form::DecimalFloat>>(
        "compare_at_price"),
    field<&ProductVariant::is_default>("is_default"),
};

// original_price is the only optional money field; the other four go through DecimalFloat
// directly.
constexpr FieldDef kCartItemFields[] = {
    field<&CartItem::id>("id"),
    field<&CartItem::cart_id>("cart_id"),
    field<&CartItem::product_id>("product_id"),
    field<&CartItem::variant_id>("variant_id"),
    field<&CartItem::sku>("sku"),
    field<&CartItem::name>("name"),
    field<&CartItem::description>("description"),
    field<&CartItem::image_url>("image_url"),
    field<&CartItem::quantity>("quantity"),
    field<&CartItem::unit_price, form::DecimalFloat>("unit_price"),
    field<&CartItem::original_price, form::Optional<form::DecimalFloat>>("original_price"),
    field<&CartItem::discount_amount, form::DecimalFloat>("discount_amount"),
    field<&CartItem::tax_amount, form::DecimalFloat>("tax_amount"),
    field<&CartItem::total, form::DecimalFloat>("total"),
    field<&CartItem::created_at>("created_at"),
    field<&CartItem::updated_at>("updated_at"),
};

// item_count here is a stored field set by cart_to_py; lines, shipping and billing are left out
// and exposed through kCartProperties instead.
constexpr FieldDef kCartFields[] = {
    field<&Cart::id>("id"),
    field<&Cart::cart_number>("cart_number"),
    field<&Cart::customer_id>("customer_id"),
    field<&Cart::status, CartStatusText>("status"),
    field<&Cart::currency>("currency"),
    field<&Cart::subtotal, form::DecimalFloat>("subtotal"),
    field<&Cart::tax_amount, form::DecimalFloat>("tax_amount"),
    field<&Cart::shipping_amount, form::DecimalFloat>("shipping_amount"),
    field<&Cart::discount_amount, form::DecimalFloat>("discount_amount"),
    field<&Cart::grand_total, form::DecimalFloat>("grand_total"),
    field<&Cart::customer_email>("customer_email"),
    field<&Cart::customer_name>("customer_name"),
    field<&Cart::payment_method>("payment_method"),
    field<&Cart::payment_status, CartPaymentStatusText>("payment_status"),
    field<&Cart::fulfillment_type>("fulfillment_type"),
    field<&Cart::shipping_method>("shipping_method"),
    field<&Cart::coupon_code>("coupon_code"),
    field<&Cart::notes>("notes"),
    field<&Cart::item_count>("item_count"),
    field<&Cart::created_at>("created_at"),
    field<&Cart::updated_at>("updated_at"),
    field<&Cart::expires_at>("expires_at"),
};

// Returns the vector by value, so each read of items copies every CartItem, and changing the
// result leaves the cart unchanged.
std::vector<CartItem> cart_items(const Cart& cart) {
  return cart.lines;
}
// Copies the optional address; an empty optional stays empty.
std::optional<CartAddress> cart_shipping_address(const Cart& cart) {
  return cart.shipping;
}
std::optional<CartAddress> cart_billing_address(const Cart& cart) {
  return cart.billing;
}

// The Python names differ from the members: items reads lines, shipping_address reads shipping and
// billing_address reads billing.
constexpr MethodDef kCartProperties[] = {
    computed_property<&cart_items>("items", "Get cart items."),
    computed_property<&cart_shipping_address>("shipping_address", "Get the shipping address."),
    computed_property<&cart_billing_address>("billing_address", "Get the billing address."),
};

// Money is exposed through DecimalFloat and currency is shown separately in its default form.
constexpr FieldDef kShippingRateFields[] = {
    field<&ShippingRate::id>("id"),
    field<&ShippingRate::carrier>("carrier"),
    field<&ShippingRate::service>("service"),
    field<&ShippingRate::description>("description"),
    field<&ShippingRate::price, form::DecimalFloat>("price"),
    field<&ShippingRate::currency>("currency"),
    field<&ShippingRate::estimated_days>("estimated_days"),
    field<&ShippingRate::estimated_delivery>("estimated_delivery"),
};

// The order, the cart and the payment are each identified by their own id field.
constexpr FieldDef kCheckoutResultFields[] = {
    field<&CheckoutResult::order_id>("order_id"),
    field<&CheckoutResult::order_number>("order_number"),
    field<&CheckoutResult::cart_id>("cart_id"),
    field<&CheckoutResult::payment_id>("payment_id"),
    field<&CheckoutResult::total_charged, form::DecimalFloat>("total_charged"),
    field<&CheckoutResult::currency>("currency"),
};

// Positional, so the eleven moves must follow CartAddress's member order exactly.
CartAddress cart_address_to_py(core::CartAddress a) {
  return CartAddress{std::move(a.first_name), std::move(a.last_name),   std::move(a.company),
                     std::move(a.line1),      std::move(a.line2),       std::move(a.city),
                     std::move(a.state),      std::move(a.postal_code), std::move(a.country),
                     std::move(a.phone),      std::move(a.email)};
}

// An empty input gives an empty result; otherwise the contained address is moved through
// cart_address_to_py.
std::optional<CartAddress> optional_cart_address_to_py(std::optional<core::CartAddress> a) {
  if (!a) return std::nullopt;
  return cart_address_to_py(std::move(*a));
}

}  // namespace

// The format labels differ from the field names: qty is filled from quantity.
constinit ClassDef CartItem::py_class = record_class<CartItem, kCartItemFields>(
    "CartItem", "Cart item data.",
    &text_form<CartItem, kCartItemFields, "CartItem(sku='{}', qty={}, total={})", "sku", "quantity",
               "total">);

// Four placeholders filled in order: cart_number, status, grand_total, then currency right after
// the total.
constinit ClassDef Cart::py_class =
    record_class_with_properties<Cart, kCartFields, kCartProperties>(
        "Cart", "Cart data returned from operations.",
        &text_form<Cart, kCartFields, "Cart(number='{}', status='{}', total={} {})", "cart_number",
                   "status", "grand_total", "currency">);

// The text form shows carrier, service and price in that order.
constinit ClassDef ShippingRate::py_class = record_class<ShippingRate, kShippingRateFields>(
    "ShippingRate", "Shipping rate option.",
    &text_form<ShippingRate, kShippingRateFields,
               "ShippingRate(carrier='{}', service='{}', price={})", "carrier", "service",
               "price">);

// The order placeholder takes order_number; total_charged and currency fill the last two.
constinit ClassDef CheckoutResult::py_class = record_class<CheckoutResult, kCheckoutResultFields>(
    "CheckoutResult", "Checkout result returned when completing a cart.",
    &text_form<CheckoutResult, kCheckoutResultFields, "CheckoutResult(order='{}', total={} {})",
               "order_number", "total_charged", "currency">);

// Ids, quantity, money and timestamps are copied; only the four strings are moved.
CartItem cart_item_to_py(core::CartItem item) {
  return CartItem{item.id,
                  item.cart_id,
                  item.product_id,
                  item.variant_id,
                  std::move(item.sku),
                  std::move(item.name),
                  std::move(item.description),
                  std::move(item.image_url),
                  item.quantity,
                  item.unit_price,
                  item.original_price,
                  item.discount_amount,
                  item.tax_amount,
                  item.total,
                  item.created_at,
                  item.updated_at};
}

// Built by assignment rather than positionally because it also fills the hidden lines, shipping
// and billing members and the derived item_count and fulfillment_type.
Cart cart_to_py(core::Cart cart) {
  Cart out;
  out.id = cart.id;
  out.cart_number = std::move(cart.cart_number);
  out.customer_id = cart.customer_id;
  out.status = cart.status;
  out.currency = cart.currency;
  out.subtotal = cart.subtotal;
  out.tax_amount = cart.tax_amount;
  out.shipping_amount = cart.shipping_amount;
  out.discount_amount = cart.discount_amount;
  out.grand_total = cart.grand_total;
  out.customer_email = std::move(cart.customer_email);
  out.customer_name = std::move(cart.customer_name);
  out.payment_method = std::move(cart.payment_method);
  out.payment_status = cart.payment_status;
  // The core value is optional; if present its enum text is used, and if absent the field is
  // "Shipping".
  out.fulfillment_type = cart.fulfillment_type
                             ? std::string(core::enum_text(*cart.fulfillment_type))
                             : std::string("Shipping");
  out.shipping_method = std::move(cart.shipping_method);
  out.coupon_code = std::move(cart.coupon_code);
  out.notes = std::move(cart.notes);
  // Read before cart.items is moved away below; taking the size after the move would give no
  // dependable count. The size is narrowed to a 32-bit integer.
  out.item_count = static_cast<std::int32_t>(cart.items.size());
  out.created_at = cart.created_at;
  out.updated_at = cart.updated_at;
  out.expires_at = cart.expires_at;
  // Converts each core item with cart_item_to_py, consuming cart.items.
  out.lines = each_to_py<CartItem>(std::move(cart.items), &cart_item_to_py);
  // Absent addresses stay absent in shipping and billing.
  out.shipping = optional_cart_address_to_py(std::move(cart.shipping_address));
  out.billing = optional_cart_address_to_py(std::move(cart.billing_address));
  return out;
}

// Copies price, currency and the two estimate fields; the other fields are moved.
ShippingRate shipping_rate_to_py(core::ShippingRate rate) {
  return ShippingRate{std::move(rate.id),
                      std::move(rate.carrier),
                      std::move(rate.service),
                      std::move(rate.description),
                      rate.price,
                      rate.currency,
                      rate.estimated_days,
                      rate.estimated_delivery};
}

// Only order_number is moved; ids, total and currency are copied.
CheckoutResult checkout_result_to_py(core::CheckoutResult result) {
  return CheckoutResult{result.order_id,   std::move(result.order_number), result.cart_id,
                        result.payment_id, result.total_charged,           result.currency};
}

// Reverses cart_address_to_py member by member, so converting an address one way and then back
// keeps all eleven values in their members.
core::CartAddress cart_address_to_core(CartAddress a) {
  return core::CartAddress{std::move(a.first_name), std::move(a.last_name),   std::move(a.company),
                           std::move(a.line1),      std::move(a.line2),       std::move(a.city),
                           std::move(a.state),      std::move(a.postal_code), std::move(a.country),
                           std::move(a.phone),      std::move(a.email)};
}

// Four placeholders: id, email, then first_name and last_name inside the name quotes, separated by
// a space.
constinit ClassDef Customer::py_class =
    record_class_with_properties<Customer, kCustomerFields, kCustomerProperties>(
        "Customer", "Customer data returned from operations.",
        &text_form<Customer, kCustomerFields, "Customer(id='{}', email='{}', name='{} {}')", "id",
                   "email", "first_name", "last_name">);

// The label price is filled from unit_price, not from total.
constinit ClassDef OrderItem::py_class = record_class<OrderItem, kOrderItemFields>(
    "OrderItem", "Order line item.",
    &text_form<OrderItem, kOrderItemFields, "OrderItem(sku='{}', qty={}, price={})", "sku",
               "quantity", "unit_price">);

// Same layout as Cart's text form: number, status, then total_amount followed by currency.
constinit ClassDef Order::py_class =
    record_class_with_properties<Order, kOrderFields, kOrderProperties>(
        "Order", "Order data returned from operations.",
        &text_form<Order, kOrderFields, "Order(number='{}', status='{}', total={} {})",
                   "order_number", "status", "total_amount", "currency">);

// The text form shows name, slug and status.
constinit ClassDef Product::py_class = record_class<Product, kProductFields>(
    "Product", "Product data returned from operations.",
    &text_form<Product, kProductFields, "Product(name='{}', slug='{}', status='{}')", "name",
               "slug", "status">);

// Only sku and price appear in the text form.
constinit ClassDef ProductVariant::py_class = record_class<ProductVariant, kProductVariantFields>(
    "ProductVariant", "Product variant data.",
    &text_form<ProductVariant, kProductVariantFields, "ProductVariant(sku='{}', price={})", "sku",
               "price">);

// Positional in Customer's member order; status is passed as the enum and shown as text by the
// field table.
Customer customer_to_py(core::Customer customer) {
  return Customer{customer.id,
                  std::move(customer.email),
                  std::move(customer.first_name),
                  std::move(customer.last_name),
                  std::move(customer.phone),
                  customer.status,
                  customer.accepts_marketing,
                  customer.created_at,
                  customer.updated_at};
}

// Items are converted inline, with capacity reserved up front so the loop never reallocates; each
// sku and name is moved out of the by-value order.
Order order_to_py(core::Order order) {
  std::vector<OrderItem> items;
  items.reserve(order.items.size());
  for (core::OrderItem& item : order.items) {
    items.push_back(OrderItem{item.id, std::move(item.sku), std::move(item.name), item.quantity,
                              item.unit_price, item.total});
  }
  // The built items vector is moved in; order matches Order's member declaration.
  return Order{order.id,
               std::move(order.order_number),
               order.customer_id,
               order.status,
               order.total_amount,
               order.currency,
               order.payment_status,
               order.fulfillment_status,
               std::move(order.tracking_number),
               std::move(items),
               order.version,
               order.created_at,
               order.updated_at};
}

// Positional in Product's member order; the three strings are moved.
Product product_to_py(core::Product product) {
  return Product{product.id,
                 std::move(product.name),
                 std::move(product.slug),
                 std::move(product.description),
                 product.status,
                 product.created_at,
                 product.updated_at};
}

// compare_at_price is copied as an optional, so an absent value stays absent.
ProductVariant product_variant_to_py(core::ProductVariant variant) {
  return ProductVariant{
      variant.id,    variant.product_id,       std::move(variant.sku), std::move(variant.name),
      variant.price, variant.compare_at_price, variant.is_default};
}

}  // namespace veltrane::python
