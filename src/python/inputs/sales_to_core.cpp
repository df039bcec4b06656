#include "python/inputs/sales_to_core.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

base::Uuid uuid_or_refuse(std::string_view text, const char* message) {
  std::optional<base::Uuid> id = base::Uuid::parse(text);
  if (!id) throw ArgumentError(message);
  return *id;
}

}  // namespace

core::CreateOrderItem order_item_input_to_core(const CreateOrderItemInput& input) {
  core::CreateOrderItem item;
  item.product_id = input.product_id ? uuid_or_refuse(*input.product_id, "Invalid product UUID")
                                     : base::Uuid::new_v4();
  if (input.variant_id) item.variant_id = uuid_or_refuse(*input.variant_id, "Invalid variant UUID");
  item.sku = input.sku;
  item.name = input.name;
  item.quantity = input.quantity;
  item.unit_price = decimal_from_py_float(input.unit_price, "unit_price");
  return item;
}

core::CreateProductVariant product_variant_input_to_core(const CreateProductVariantInput& input) {
  core::CreateProductVariant variant;
  variant.sku = input.sku;
  variant.name = input.name;
  variant.price = decimal_from_py_float(input.price, "price");
  variant.compare_at_price = opt_decimal_from_py_float(input.compare_at_price, "compare_at_price");
  return variant;
}

}  // namespace veltrane::python
