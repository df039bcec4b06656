// Store credit storage: credits owed to customers and their ledger; every change of a balance
// writes its ledger row in the same write transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/store_credit.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class StoreCreditRepository {
 public:
  explicit StoreCreditRepository(std::shared_ptr<ConnectionPool> pool,
                                 const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // An active credit with its "issue" ledger row.
  core::StoreCredit create(const core::CreateStoreCredit& input);
  std::optional<core::StoreCredit> get(const base::Uuid& id);
  // Newest first; limit and offset as given, no default page.
  std::vector<core::StoreCredit> list(const core::StoreCreditFilter& filter);
  // Moves the balance either way; refused for voided and expired credits.
  core::StoreCredit adjust(const base::Uuid& id, const core::AdjustStoreCredit& input);
  // Checks, in order: amount, existence, status, expiry, balance.
  core::StoreCreditTransaction apply(const base::Uuid& id, const base::Decimal& amount,
                                     const std::optional<std::string>& reference_id);
  std::vector<core::StoreCreditTransaction> transactions(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::StoreCredit read_store_credit_row(const Statement& row);
core::StoreCreditTransaction read_store_credit_transaction_row(const Statement& row);

}  // namespace veltrane::db
