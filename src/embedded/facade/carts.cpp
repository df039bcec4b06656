/*
 * Cart facade: add_item validates the line first, while set_shipping forwards unchanged. Neither
 * publishes anything.
 */
#include "db/repos/carts.h"
#include "embedded/facade/carts.h"

#include <utility>

namespace veltrane::embedded {

core::CartItem carts_add_item(const db::DatabaseBackend& backend, const base::Uuid& cart_id,
                              core::AddCartItem item) {
  // The check comes before the repository, so a refused line never reaches the store.
  core::validate_line_item_input(item);
  return backend.carts().add_item(cart_id, std::move(item));
}

core::Cart carts_set_shipping(const db::DatabaseBackend& backend, const base::Uuid& cart_id,
                              core::SetCartShippingInput selection) {
  return backend.carts().set_shipping(cart_id, std::move(selection));
}

}  // namespace veltrane::embedded
