// Wishlist storage: customers' named product lists and their entries (a product at most once
// per list). Lists load their entries in chunks, never one query per wishlist.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/wishlist.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class WishlistRepository {
 public:
  explicit WishlistRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Wishlist create(const core::CreateWishlist& input);
  std::optional<core::Wishlist> get(const base::Uuid& id);
  core::Wishlist update(const base::Uuid& id, const core::UpdateWishlist& input);
  // Newest first; 500 rows unless a limit (at most 1000) is given; entries oldest first.
  std::vector<core::Wishlist> list(const core::WishlistFilter& filter);
  // The wishlist with its entries, in one transaction; an unknown id succeeds.
  void remove(const base::Uuid& id);
  // NotFound for an unknown wishlist; Conflict for a product already on it.
  core::WishlistItem add_item(const base::Uuid& wishlist_id, const core::AddWishlistItem& input);
  void remove_item(const base::Uuid& wishlist_id, const base::Uuid& product_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Wishlist read_wishlist_row(const Statement& row);
core::WishlistItem read_wishlist_item_row(const Statement& row);

}  // namespace veltrane::db
