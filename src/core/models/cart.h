// Cart model: the fields the shared rules read so far, and the rules themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "core/models/order.h"

namespace veltrane::core {

struct CartItem {
  base::Decimal unit_price;
  std::int32_t quantity = 0;
  base::Decimal discount_amount;
  base::Decimal tax_amount;
};

struct Cart {
  base::Decimal subtotal;
  base::Decimal tax_amount;
  base::Decimal shipping_amount;
  base::Decimal discount_amount;
  base::Decimal grand_total;
  std::vector<CartItem> items;

  // subtotal = Σ(unit_price × quantity − item discount); grand_total = subtotal + tax +
  // shipping − discount. Nothing is rounded; overflow throws ValidationError
  // "Decimal overflow" and leaves the cart unchanged.
  void recalculate_totals();
};

// The input of adding an item to a cart.
struct AddCartItem {
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Decimal unit_price;
  std::optional<base::Decimal> original_price;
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
