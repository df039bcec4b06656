/*
 * Turns the Python order line and product variant inputs into core domain inputs. Text fields are
 * copied, and ids and float prices are read through the shared readers.
 */
#include "python/inputs/sales_to_core.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {
core::CreateOrderItem order_item_input_to_core(const CreateOrderItemInput& input) {
  core::CreateOrderItem item;
  // The product id is read before the variant id, so when both are unreadable the error names the
  // product.
  item.product_id = input.product_id
                        ? parse_uuid_arg(*input.product_id, "product", UuidFault::kOmitted)
                        : base::Uuid::new_v4();
  if (input.variant_id)
    item.variant_id = parse_uuid_arg(*input.variant_id, "variant", UuidFault::kOmitted);
  item.sku = input.sku;
  item.name = input.name;
  item.quantity = input.quantity;
  // The label passed here is the one that appears in the error message.
  item.unit_price = decimal_from_py_float(input.unit_price, "unit_price");
  return item;
}

core::CreateProductVariant product_variant_input_to_core(const CreateProductVariantInput& input) {
  core::CreateProductVariant variant;
  variant.sku = input.sku;
  variant.name = input.name;
  variant.price = decimal_from_py_float(input.price, "price");
  // An absent compare_at_price stays absent; a present one must pass the same check as price.
  variant.compare_at_price = opt_decimal_from_py_float(input.compare_at_price, "compare_at_price");
  return variant;
}

}  // namespace veltrane::python
