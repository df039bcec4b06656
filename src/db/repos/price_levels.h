// Price level storage: B2B price levels with a unique code, and their per-product prices.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/price_level.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PriceLevelRepository {
 public:
  explicit PriceLevelRepository(std::shared_ptr<ConnectionPool> pool,
                                const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A code in use gives Conflict.
  core::PriceLevel create(core::CreatePriceLevel input);
  std::optional<core::PriceLevel> get(const base::Uuid& id);
  core::PriceLevel update(const base::Uuid& id, core::UpdatePriceLevel input);
  // By name.
  std::vector<core::PriceLevel> list(const core::PriceLevelFilter& filter);
  // The level with its entries.
  void delete_level(const base::Uuid& id);
  // Inserts or replaces the price; the first created_at stays. A missing level fails at commit.
  core::PriceLevelEntry set_entry(const base::Uuid& level_id, const base::Uuid& product_id,
                                  const base::Decimal& price);
  void delete_entry(const base::Uuid& level_id, const base::Uuid& product_id);
  // Every entry, by product id.
  std::vector<core::PriceLevelEntry> list_entries(const base::Uuid& level_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::PriceLevel read_price_level_row(const Statement& row);
core::PriceLevelEntry read_price_level_entry_row(const Statement& row);

}  // namespace veltrane::db
