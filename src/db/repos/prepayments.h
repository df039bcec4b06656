// Prepayment storage: the balance and its applications. Bills and obligations named by an
// application are never read or changed here.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/prepayment.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PrepaymentRepository {
 public:
  explicit PrepaymentRepository(std::shared_ptr<ConnectionPool> pool,
                                const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Prepayment create(const core::CreatePrepayment& input);
  std::optional<core::Prepayment> get(const base::Uuid& id);
  // Newest first.
  std::vector<core::Prepayment> list(const core::PrepaymentFilter& filter);
  // Never beyond the remaining balance.
  core::Prepayment apply(const base::Uuid& id, const core::ApplyPrepayment& input);
  // Oldest first, reversed ones included.
  std::vector<core::PrepaymentApplication> list_applications(const base::Uuid& id);
  core::Prepayment reverse_application(const base::Uuid& id, const base::Uuid& application_id);
  // Takes the whole remaining balance.
  core::Prepayment refund(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Prepayment read_prepayment_row(const Statement& row);
core::PrepaymentApplication read_prepayment_application_row(const Statement& row);

}  // namespace veltrane::db
