// Product storage: products with their attributes and SEO data, variants, the catalogue
// listing with search, category, stock and price filters, counts and batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/product.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ProductRepository {
 public:
  explicit ProductRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A draft with its variants (the first one default) in one transaction; the slug defaults
  // to slugify(name). Refuses a slug or SKU that any product or variant has.
  core::Product create(core::CreateProduct input);
  std::optional<core::Product> get(const base::Uuid& id);
  std::optional<core::Product> get_by_slug(const std::string& slug);
  // Writes the fields given under the stored version; returns the product read back.
  core::Product update(const base::Uuid& id, core::UpdateProduct input);
  // By name, then id. Without a price bound the database pages (at most 1000, 500 by
  // default); with one, every match is filtered by its active variants' prices first.
  std::vector<core::Product> list(const core::ProductFilter& filter);
  // Soft removal: the status becomes `archived`.
  void archive(const base::Uuid& id);
  core::ProductVariant create_variant(const base::Uuid& product_id,
                                      core::CreateProductVariant input);
  std::optional<core::ProductVariant> get_variant(const base::Uuid& id);
  std::optional<core::ProductVariant> get_variant_by_sku(const std::string& sku);
  // Replaces the variant's values (SKU and default flag stay) under its version.
  core::ProductVariant update_variant(const base::Uuid& id, core::CreateProductVariant input);
  void deactivate_variant(const base::Uuid& id);
  // Active variants, the default first, then by SKU.
  std::vector<core::ProductVariant> get_variants(const base::Uuid& product_id);
  // The products `list` selects before paging.
  uint64_t count(const core::ProductFilter& filter);

  BatchResult<core::Product> create_batch(std::vector<core::CreateProduct> inputs);
  std::vector<core::Product> create_batch_atomic(std::vector<core::CreateProduct> inputs);
  BatchResult<core::Product> update_batch(
      std::vector<std::pair<base::Uuid, core::UpdateProduct>> updates);
  std::vector<core::Product> update_batch_atomic(
      std::vector<std::pair<base::Uuid, core::UpdateProduct>> updates);
  // "Delete" archives.
  BatchResult<base::Uuid> delete_batch(std::vector<base::Uuid> ids);
  void delete_batch_atomic(std::vector<base::Uuid> ids);
  std::vector<core::Product> get_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Product read_product_row(const Statement& row);
core::ProductVariant read_variant_row(const Statement& row);

// The JSON column forms: compact, keys in their fixed order.
std::string attributes_to_json(const std::vector<core::ProductAttribute>& attributes);
std::string seo_to_json(const core::SeoMetadata& seo);
std::string variant_options_to_json(const std::vector<core::VariantOption>& options);

}  // namespace veltrane::db
