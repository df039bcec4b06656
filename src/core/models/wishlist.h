// Customers' wishlists and their entries; a product is on a wishlist at most once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::core {

// Each entry is keyed by product_id; variant_id and the other fields ride along with it.
struct WishlistItem {
  base::Uuid product_id;
  std::optional<std::string> variant_id;  // kept as given, never parsed
  base::Timestamp added_at;
  std::optional<std::string> notes;
  // Defaults to one, while AddWishlistItem leaves its quantity optional.
  uint32_t quantity = 1;
  // Optional, so an unset priority stays distinct from every value, zero included.
  std::optional<int32_t> priority;
};

struct Wishlist {
  base::Uuid id;
  base::Uuid customer_id;
  std::string name;
  bool is_public = false;
  // Entries are held inline in the wishlist value, in vector order.
  std::vector<WishlistItem> items;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateWishlist {
  base::Uuid customer_id;
  std::string name;
  bool is_public = false;
};

struct UpdateWishlist {
  std::optional<std::string> name;
  std::optional<bool> is_public;
};

// Every field is optional; limit and offset are unsigned, so neither can be negative.
struct WishlistFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<bool> is_public;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct AddWishlistItem {
  base::Uuid product_id;
  std::optional<std::string> variant_id;
  std::optional<std::string> notes;
  std::optional<uint32_t> quantity;
  std::optional<int32_t> priority;
};

}  // namespace veltrane::core
