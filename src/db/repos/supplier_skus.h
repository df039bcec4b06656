// Supplier SKU storage. Product and supplier ids are stored as given, without lookup.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/supplier_sku.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class SupplierSkuRepository {
 public:
  explicit SupplierSkuRepository(std::shared_ptr<ConnectionPool> pool,
                                 const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::SupplierSku create(const core::CreateSupplierSku& input);
  std::optional<core::SupplierSku> get(const base::Uuid& id);
  core::SupplierSku update(const base::Uuid& id, const core::UpdateSupplierSku& input);
  // Preferred first, then by sku.
  std::vector<core::SupplierSku> list(const core::SupplierSkuFilter& filter);
  // An unknown id succeeds.
  void delete_sku(const base::Uuid& id);
  // All or nothing; an existing (product, supplier, sku) takes the item's unit cost.
  uint64_t bulk_upsert(const base::Uuid& supplier_id,
                       const std::vector<core::SupplierSkuBulkItem>& items);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::SupplierSku read_supplier_sku_row(const Statement& row);

}  // namespace veltrane::db
