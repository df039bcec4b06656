// Vendor credit storage: the balance and its applications. Bills and obligations named by an
// application are never read or changed here.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/vendor_credit.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class VendorCreditRepository {
 public:
  explicit VendorCreditRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::VendorCredit create(const core::CreateVendorCredit& input);
  std::optional<core::VendorCredit> get(const base::Uuid& id);
  // Newest first.
  std::vector<core::VendorCredit> list(const core::VendorCreditFilter& filter);
  // Never beyond the remaining balance.
  core::VendorCredit apply(const base::Uuid& id, const core::ApplyVendorCredit& input);
  // Oldest first, reversed ones included.
  std::vector<core::VendorCreditApplication> list_applications(const base::Uuid& id);
  core::VendorCredit reverse_application(const base::Uuid& id, const base::Uuid& application_id);
  // Only without unreversed applications; the remaining balance stays.
  core::VendorCredit cancel(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::VendorCredit read_vendor_credit_row(const Statement& row);
core::VendorCreditApplication read_vendor_credit_application_row(const Statement& row);

}  // namespace veltrane::db
