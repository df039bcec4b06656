#include "python/records/sales.h"

#include <cstddef>
#include <utility>

#include "python/binding/classes.h"
#include "python/binding/frame.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using CustomerStatusText = form::Enum<core::CustomerStatus, EnumStyle::kText>;
using OrderStatusText = form::Enum<core::OrderStatus, EnumStyle::kText>;
using PaymentStatusText = form::Enum<core::PaymentStatus, EnumStyle::kText>;
using FulfillmentStatusText = form::Enum<core::FulfillmentStatus, EnumStyle::kText>;
using ProductStatusText = form::Enum<core::ProductStatus, EnumStyle::kText>;

// A record class that also has computed attributes, listed after its fields.
template <NativeClass V, const auto& Fields, const auto& Properties>
constexpr ClassDef record_class_with_properties(const char* name, const char* doc, reprfunc text) {
  return ClassDef{
      name, doc, sizeof(PyInstance<V>), &dealloc_instance<V>, Fields, Properties, nullptr,
      text, {}};
}

std::string full_name(const Customer& customer) {
  return customer.first_name + " " + customer.last_name;
}

std::size_t item_count(const Order& order) {
  return order.items.size();
}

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

constexpr MethodDef kCustomerProperties[] = {
    computed_property<&full_name>("full_name", "Get the full name."),
};

constexpr FieldDef kOrderItemFields[] = {
    field<&OrderItem::id>("id"),
    field<&OrderItem::sku>("sku"),
    field<&OrderItem::name>("name"),
    field<&OrderItem::quantity>("quantity"),
    field<&OrderItem::unit_price, form::DecimalFloat>("unit_price"),
    field<&OrderItem::total, form::DecimalFloat>("total"),
};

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

}  // namespace

constinit ClassDef Customer::py_class =
    record_class_with_properties<Customer, kCustomerFields, kCustomerProperties>(
        "Customer", "Customer data returned from operations.",
        &text_form<Customer, kCustomerFields, "Customer(id='{}', email='{}', name='{} {}')", "id",
                   "email", "first_name", "last_name">);

constinit ClassDef OrderItem::py_class = record_class<OrderItem, kOrderItemFields>(
    "OrderItem", "Order line item.",
    &text_form<OrderItem, kOrderItemFields, "OrderItem(sku='{}', qty={}, price={})", "sku",
               "quantity", "unit_price">);

constinit ClassDef Order::py_class =
    record_class_with_properties<Order, kOrderFields, kOrderProperties>(
        "Order", "Order data returned from operations.",
        &text_form<Order, kOrderFields, "Order(number='{}', status='{}', total={} {})",
                   "order_number", "status", "total_amount", "currency">);

constinit ClassDef Product::py_class = record_class<Product, kProductFields>(
    "Product", "Product data returned from operations.",
    &text_form<Product, kProductFields, "Product(name='{}', slug='{}', status='{}')", "name",
               "slug", "status">);

constinit ClassDef ProductVariant::py_class = record_class<ProductVariant, kProductVariantFields>(
    "ProductVariant", "Product variant data.",
    &text_form<ProductVariant, kProductVariantFields, "ProductVariant(sku='{}', price={})", "sku",
               "price">);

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

Order order_to_py(core::Order order) {
  std::vector<OrderItem> items;
  items.reserve(order.items.size());
  for (core::OrderItem& item : order.items) {
    items.push_back(OrderItem{item.id, std::move(item.sku), std::move(item.name), item.quantity,
                              item.unit_price, item.total});
  }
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

Product product_to_py(core::Product product) {
  return Product{product.id,
                 std::move(product.name),
                 std::move(product.slug),
                 std::move(product.description),
                 product.status,
                 product.created_at,
                 product.updated_at};
}

ProductVariant product_variant_to_py(core::ProductVariant variant) {
  return ProductVariant{
      variant.id,    variant.product_id,       std::move(variant.sku), std::move(variant.name),
      variant.price, variant.compare_at_price, variant.is_default};
}

}  // namespace veltrane::python
