// Cart operations of the embedded facade. Carts announce nothing.
#pragma once

#include "core/models/cart.h"
#include "db/backend.h"

namespace veltrane::embedded {

// Checks the line (blank sku or name, quantity, negative prices) before the store is touched;
// the first problem is InvalidInput with its field.
core::CartItem carts_add_item(const db::DatabaseBackend& backend, const base::Uuid& cart_id,
                              core::AddCartItem item);

core::Cart carts_set_shipping(const db::DatabaseBackend& backend, const base::Uuid& cart_id,
                              core::SetCartShippingInput selection);

}  // namespace veltrane::embedded
