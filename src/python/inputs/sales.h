// Input classes of the sales domains: order lines, product variants, cart items and addresses,
// stock snapshot lines. Each holds its constructor's arguments as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "python/binding/class_def.h"
#include "python/values/amount.h"

namespace veltrane::python {

struct CreateOrderItemInput {
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  Amount unit_price;
  std::optional<std::string> product_id;
  std::optional<std::string> variant_id;
  static ClassDef py_class;
};

struct CreateProductVariantInput {
  std::string sku;
  std::optional<std::string> name;
  Amount price;
  std::optional<Amount> compare_at_price;
  static ClassDef py_class;
};

// Also the form in which carts return their shipping and billing addresses.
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
  static ClassDef py_class;
};

struct AddCartItemInput {
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  Amount unit_price;
  std::optional<std::string> product_id;
  std::optional<std::string> variant_id;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<Amount> original_price;
  std::optional<Amount> weight;
  std::optional<bool> requires_shipping;
  static ClassDef py_class;
};

struct CaptureStockLineInput {
  std::string product_id;
  std::string sku;
  std::string quantity_on_hand;
  std::string quantity_available;
  std::optional<std::string> location;
  static ClassDef py_class;
};

}  // namespace veltrane::python
