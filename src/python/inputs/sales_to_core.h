// The domain inputs that the order lines and product variants given to Orders.create and
// Products.create become. Run under the store lock; each refuses an unreadable value with
// ArgumentError (Python's ValueError).
#pragma once

#include "core/models/order.h"
#include "core/models/product.h"
#include "python/inputs/sales.h"

namespace veltrane::python {

// An absent product id becomes a new random one; a given product or variant id must read as
// a UUID ("Invalid product UUID", "Invalid variant UUID"); the unit price keeps the float's
// exact value ("Invalid unit_price: expected a finite decimal value"). Discount and tax stay
// absent.
core::CreateOrderItem order_item_input_to_core(const CreateOrderItemInput& input);

// SKU and name as given; price and compare-at price keep the floats' exact values ("Invalid
// price: ..." / "Invalid compare_at_price: expected a finite decimal value"). Every other
// field stays absent.
core::CreateProductVariant product_variant_input_to_core(const CreateProductVariantInput& input);

}  // namespace veltrane::python
