// Warranty storage: warranties with their status guards, claims filed against a warranty's
// claim limit, the claim workflow, listing and batches. Every status change checks and writes
// under one write lock, so a status another process changed is never overwritten.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/warranty.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class WarrantyRepository {
 public:
  explicit WarrantyRepository(std::shared_ptr<ConnectionPool> pool,
                              const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Active; the end date is the given one, else the start plus 30-day months.
  core::Warranty create(const core::CreateWarranty& input);
  std::optional<core::Warranty> get(const base::Uuid& id);
  std::optional<core::Warranty> get_by_number(const std::string& number);
  std::optional<core::Warranty> get_by_serial(const std::string& serial_number);
  // No status rules.
  core::Warranty update(const base::Uuid& id, const core::UpdateWarranty& input);
  // Newest first; 500 by default, at most 1000.
  std::vector<core::Warranty> list(const core::WarrantyFilter& filter);
  std::vector<core::Warranty> for_customer(const base::Uuid& customer_id);
  std::vector<core::Warranty> for_order(const base::Uuid& order_id);
  core::Warranty void_warranty(const base::Uuid& id);
  core::Warranty expire(const base::Uuid& id);
  core::Warranty transfer(const base::Uuid& id, const base::Uuid& new_customer_id);

  // Only against a warranty in effect; raises its claim counter in the same transaction.
  core::WarrantyClaim create_claim(const core::CreateWarrantyClaim& input);
  std::optional<core::WarrantyClaim> get_claim(const base::Uuid& id);
  std::optional<core::WarrantyClaim> get_claim_by_number(const std::string& number);
  core::WarrantyClaim update_claim(const base::Uuid& id, const core::UpdateWarrantyClaim& input);
  std::vector<core::WarrantyClaim> list_claims(const core::WarrantyClaimFilter& filter);
  std::vector<core::WarrantyClaim> claims_for_warranty(const base::Uuid& warranty_id);
  core::WarrantyClaim approve_claim(const base::Uuid& id);
  core::WarrantyClaim deny_claim(const base::Uuid& id, const std::string& reason);
  core::WarrantyClaim complete_claim(const base::Uuid& id, core::ClaimResolution resolution);
  core::WarrantyClaim cancel_claim(const base::Uuid& id);

  int64_t count(const core::WarrantyFilter& filter);
  int64_t count_claims(const core::WarrantyClaimFilter& filter);

  BatchResult<core::Warranty> create_batch(const std::vector<core::CreateWarranty>& inputs);
  std::vector<core::Warranty> create_many(const std::vector<core::CreateWarranty>& inputs);
  BatchResult<core::Warranty> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdateWarranty>>& items);
  std::vector<core::Warranty> update_many(
      const std::vector<std::pair<base::Uuid, core::UpdateWarranty>>& items);
  BatchResult<base::Uuid> void_batch(const std::vector<base::Uuid>& ids);
  // Voids every listed warranty whatever its status.
  void void_many(const std::vector<base::Uuid>& ids);
  // The warranties found, in the order the store returns them.
  std::vector<core::Warranty> get_many(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Warranty read_warranty_row(const Statement& row);
core::WarrantyClaim read_warranty_claim_row(const Statement& row);

}  // namespace veltrane::db
