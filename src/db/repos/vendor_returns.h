// Vendor return storage. Supplier, purchase order and product ids are stored as given.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/vendor_return.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class VendorReturnRepository {
 public:
  explicit VendorReturnRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::VendorReturn create(const core::CreateVendorReturn& input);
  std::optional<core::VendorReturn> get(const base::Uuid& id);
  // Newest first, each with its lines.
  std::vector<core::VendorReturn> list(const core::VendorReturnFilter& filter);
  core::VendorReturn submit(const base::Uuid& id);
  // Records whether a credit was asked for; creates none.
  core::VendorReturn process(const base::Uuid& id, bool generate_credit);
  core::VendorReturn cancel(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::VendorReturn read_vendor_return_row(const Statement& row);
core::VendorReturnItem read_vendor_return_item_row(const Statement& row);

}  // namespace veltrane::db
