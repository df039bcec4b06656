/*
 * Exposes wishlist operations to Python as the methods of the Wishlists class. Wishlists are a
 * backend feature that `is_supported` can query. Every other method reaches the repository only
 * through `checked`, which calls `require` for that feature on the backend first. Arguments are
 * parsed into UUIDs and core structs before `checked` runs, so malformed ids are reported ahead of
 * the feature check. Each call converts the repository's result back with the engagement record
 * converters.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/wishlists.h"
#include "python/api/engagement.h"
#include "python/binding/frame.h"
#include "python/records/engagement.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// `checked` and `is_supported` share this one constant, so the two always ask about the same
// feature.
constexpr auto kFeature = db::Feature::kWishlists;

// For a method's own wishlist id; the empty label here is used as it is in the other API files.
base::Uuid wishlist_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// Returns the backend only after `require`, so every repository call chained on its result comes
// after the feature check.
const db::DatabaseBackend& checked(const Wishlists& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return backend;
}

// Uses `supports` rather than `require`, so asking whether wishlists are available never goes
// through `checked`.
bool is_supported(const Wishlists& api) {
  return api.store().backend().supports(kFeature);
}

Wishlist create(const Wishlists& api, std::string customer_id, std::string name, bool is_public) {
  core::CreateWishlist input;
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.name = std::move(name);
  input.is_public = is_public;
  // `checked` runs only after the customer id has been parsed, so a malformed id fails before the
  // feature is checked.
  return wishlist_to_py(checked(api).wishlists().create(input));
}

std::optional<Wishlist> get(const Wishlists& api, std::string id) {
  // The key is parsed before `checked`, which keeps the same order as `create`.
  const base::Uuid key = wishlist_id(id);
  return optional_to_py<Wishlist>(checked(api).wishlists().get(key), &wishlist_to_py);
}

Wishlist update(const Wishlists& api, std::string id, std::optional<std::string> name,
                std::optional<bool> is_public) {
  const base::Uuid key = wishlist_id(id);
  // Each omitted argument leaves its field of the change empty; both arguments may be omitted at
  // once.
  core::UpdateWishlist change;
  change.name = std::move(name);
  change.is_public = is_public;
  return wishlist_to_py(checked(api).wishlists().update(key, change));
}

std::vector<Wishlist> list(const Wishlists& api, std::optional<std::string> customer_id,
                           std::optional<bool> is_public, std::optional<std::uint32_t> limit,
                           std::optional<std::uint32_t> offset) {
  core::WishlistFilter filter;
  // A customer id is parsed only when given; visibility, limit and offset are passed through as
  // they are, with no defaults chosen here.
  if (customer_id)
    filter.customer_id = parse_uuid_arg(*customer_id, "customer", UuidFault::kOmitted);
  filter.is_public = is_public;
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Wishlist>(checked(api).wishlists().list(filter), &wishlist_to_py);
}

void delete_wishlist(const Wishlists& api, std::string id) {
  const base::Uuid key = wishlist_id(id);
  checked(api).wishlists().remove(key);
}

WishlistItem add_item(const Wishlists& api, std::string wishlist_id, std::string product_id,
                      std::optional<std::string> variant_id, std::optional<std::string> note,
                      std::optional<std::uint32_t> quantity, std::optional<std::int32_t> priority) {
  // The wishlist id travels beside the input rather than inside it; only the product goes into
  // `AddWishlistItem`.
  const base::Uuid list_key = parse_uuid_arg(wishlist_id, "wishlist", UuidFault::kOmitted);
  core::AddWishlistItem input;
  input.product_id = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  // The variant id stays as text and is not parsed as a UUID, unlike the product id. The `note`
  // argument fills the `notes` field.
  input.variant_id = std::move(variant_id);
  input.notes = std::move(note);
  input.quantity = quantity;
  input.priority = priority;
  return wishlist_item_to_py(checked(api).wishlists().add_item(list_key, input));
}

void remove_item(const Wishlists& api, std::string wishlist_id, std::string product_id) {
  const base::Uuid list_key = parse_uuid_arg(wishlist_id, "wishlist", UuidFault::kOmitted);
  // Both ids are parsed, wishlist first, before the backend is checked.
  const base::Uuid product = parse_uuid_arg(product_id, "product", UuidFault::kOmitted);
  checked(api).wishlists().remove_item(list_key, product);
}

// Unlike every other entry, `is_supported` is given no label: it has only two template arguments.
constexpr MethodDef kWishlistsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the wishlists backend is available on this engine build.">(),
    api_method<&create,
               "create($self, customer_id, name, is_public=False)\n--\n\n"
               "Create a wishlist for a customer.",
               "create wishlist">(),
    api_method<&get, "get($self, id)\n--\n\nGet a wishlist by ID.", "get wishlist">(),
    api_method<&update,
               "update($self, id, name=None, is_public=None)\n--\n\n"
               "Rename a wishlist and/or change its visibility.",
               "update wishlist">(),
    api_method<&list,
               "list($self, customer_id=None, is_public=None, limit=None, offset=None)\n--\n\n"
               "List wishlists, optionally filtered by customer or visibility.",
               "list wishlists">(),
    api_method<&delete_wishlist, "delete($self, id)\n--\n\nDelete a wishlist.",
               "delete wishlist">(),
    api_method<&add_item,
               "add_item($self, wishlist_id, product_id, variant_id=None, note=None, "
               "quantity=None, priority=None)\n--\n\n"
               "Add a product to a wishlist, returning the added item.",
               "add wishlist item">(),
    api_method<&remove_item,
               "remove_item($self, wishlist_id, product_id)\n--\n\n"
               "Remove a product from a wishlist.",
               "remove wishlist item">(),
};

}  // namespace

// With an empty docstring, the type builder adds no `Py_tp_doc` slot for this class.
constinit ClassDef Wishlists::py_class =
    module_made_class<Wishlists>("Wishlists", "", kWishlistsMethods);

}  // namespace veltrane::python
