// Backorder storage: quantities owed because stock was short, their life cycle, fulfilment
// history, allocations and summaries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/models/backorder.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class BackorderRepository {
 public:
  explicit BackorderRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A pending backorder with nothing fulfilled; the quantity must be greater than zero.
  core::Backorder create(core::CreateBackorder input);
  std::optional<core::Backorder> get(const base::Uuid& id);
  std::optional<core::Backorder> get_by_number(const std::string& number);
  // Planning fields only; NotFound when the id is absent.
  core::Backorder update(const base::Uuid& id, core::UpdateBackorder input);
  // Critical first, then high, normal, low; each group oldest first.
  std::vector<core::Backorder> list(const core::BackorderFilter& filter);
  // Cancels whatever the status and releases its reserved allocations.
  core::Backorder cancel(const base::Uuid& id);
  std::vector<core::Backorder> for_order(const base::Uuid& order_id);
  std::vector<core::Backorder> for_customer(const base::Uuid& customer_id);
  std::vector<core::Backorder> for_sku(const std::string& sku);
  core::Backorder fulfill(core::FulfillBackorder input);
  // Oldest first.
  std::vector<core::BackorderFulfillment> get_fulfillments(const base::Uuid& backorder_id);
  core::BackorderAllocation allocate(core::AllocateBackorder input);
  // The reserved allocations only.
  std::vector<core::BackorderAllocation> get_allocations(const base::Uuid& backorder_id);
  core::BackorderAllocation release_allocation(const base::Uuid& allocation_id);
  core::BackorderAllocation confirm_allocation(const base::Uuid& allocation_id);
  // Reserved allocations whose expiry passed become expired; returns how many.
  uint32_t expire_allocations();
  // Reads the pending backorders of the SKU and returns an empty list.
  std::vector<core::Backorder> scan_pending_for_sku(const std::string& sku);
  core::BackorderSummary get_summary();
  std::optional<core::SkuBackorderSummary> get_sku_summary(const std::string& sku);
  // Open backorders whose expected date has passed, earliest first.
  std::vector<core::Backorder> get_overdue();
  int64_t count_pending();

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// "SELECT id, backorder_number, ... updated_at\nFROM backorders": the column order that
// read_backorder_row reads by position.
extern const std::string_view kBackorderSelect;
core::Backorder read_backorder_row(const Statement& row);

// Inserts a pending backorder of `quantity` (ordered and remaining) on `conn` and returns it
// as read back; the caller's transaction, if any, covers it.
core::Backorder insert_backorder(Connection& conn, const core::CreateBackorder& input,
                                 const base::Clock& clock);

}  // namespace veltrane::db
