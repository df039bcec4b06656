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
#include "core/enums/customer.h"
#include "core/enums/order.h"
#include "core/enums/product.h"
#include "core/models/customer.h"
#include "core/models/order.h"
#include "core/models/product.h"
#include "core/money.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Customer {
  base::Uuid id;
  std::string email;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> phone;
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
  base::Decimal total;
  static ClassDef py_class;
};

struct Order {
  base::Uuid id;
  std::string order_number;
  base::Uuid customer_id;
  core::OrderStatus status = core::OrderStatus::kPending;
  base::Decimal total_amount;
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  core::PaymentStatus payment_status = core::PaymentStatus::kPending;
  core::FulfillmentStatus fulfillment_status = core::FulfillmentStatus::kUnfulfilled;
  std::optional<std::string> tracking_number;
  std::vector<OrderItem> items;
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
  std::optional<base::Decimal> compare_at_price;
  bool is_default = false;
  static ClassDef py_class;
};

Customer customer_to_py(core::Customer customer);
Order order_to_py(core::Order order);
Product product_to_py(core::Product product);
ProductVariant product_variant_to_py(core::ProductVariant variant);

template <class Record, class Stored, class Convert>
std::vector<Record> records_to_py(std::vector<Stored> stored, Convert convert) {
  std::vector<Record> records;
  records.reserve(stored.size());
  for (Stored& item : stored) records.push_back(convert(std::move(item)));
  return records;
}

}  // namespace veltrane::python
