/*
 * Holds the cart's arithmetic and input rules. Totals are summed into local values inside
 * with_decimal_errors and assigned only at the end. Line totals are forwarded to the shared
 * line_total rule, and new items are checked field by field.
 */
#include "core/models/cart.h"

#include <utility>

#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/errors.h"
#include "core/models/line_total.h"

namespace veltrane::core {

void Cart::recalculate_totals() {
  with_decimal_errors([&] {
    base::Decimal sum;
    for (const CartItem& item : items) {
      // The item discount is taken once per line. For example, 2.50 × 4 − 1.00 gives 9.00. Each
      // item's own tax_amount is not added.
      sum += item.unit_price * base::Decimal::from_i64(item.quantity) - item.discount_amount;
    }
    // For example, 9.00 + 0.72 tax + 5.00 shipping − 2.00 discount gives 12.72.
    base::Decimal grand = sum + tax_amount + shipping_amount - discount_amount;
    // Assigning only after both sums succeed means an overflow leaves subtotal and grand_total
    // unchanged.
    subtotal = sum;
    grand_total = grand;
  });
}

bool Cart::is_ready_for_checkout() const {
  if (items.empty()) return false;
  if (!customer_id && !customer_email) return false;
  for (const CartItem& item : items) {
    if (item.requires_shipping && !shipping_address) return false;
  }
  return true;
}

base::Decimal cart_item_line_total(std::int32_t quantity, const base::Decimal& unit_price,
                                   const std::optional<base::Decimal>& discount,
                                   const std::optional<base::Decimal>& tax) {
  return line_total(quantity, unit_price, discount, tax);
}

void validate_line_item_input(const AddCartItem& item) {
  std::vector<FieldViolation> violations;
  // Whitespace-only values count as empty.
  if (base::trim_white_space(item.sku).empty()) violations.push_back({"sku", "cannot be empty"});
  if (base::trim_white_space(item.name).empty()) {
    violations.push_back({"name", "cannot be empty"});
  }
  if (item.quantity <= 0) violations.push_back({"quantity", "must be positive"});
  if (item.unit_price.is_negative()) violations.push_back({"unit_price", "cannot be negative"});
  if (item.original_price && item.original_price->is_negative()) {
    violations.push_back({"original_price", "cannot be negative"});
  }
  // Every check runs first; then the first problem collected is reported.
  first_field_violation(violations);
}

Address cart_address_into_address(CartAddress address) {
  // Positional aggregate: the order must match Address's members.
  return Address{
      std::move(address.line1),       std::move(address.line2),   std::move(address.city),
      std::move(address.state),       std::move(address.postal_code),
      std::move(address.country),
  };
}

}  // namespace veltrane::core
