// Inventory storage: SKUs with their per-location balances, stock adjustment with the
// movement journal, reservations with lazy expiry, listings, batches and batch reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/inventory.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class InventoryRepository {
 public:
  explicit InventoryRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A new SKU with its first balance (and a receipt movement when it starts with stock).
  core::InventoryItem create_item(core::CreateInventoryItem input);
  std::optional<core::InventoryItem> get_item(int64_t id);
  std::optional<core::InventoryItem> get_item_by_sku(const std::string& sku);
  // The item's stock at every location, with exact totals; none for an unknown SKU.
  std::optional<core::StockLevel> get_stock(const std::string& sku);
  std::optional<core::InventoryBalance> get_balance(int64_t item_id, int32_t location_id);
  // Changes on-hand stock by a signed amount (never below zero) and journals it.
  core::InventoryTransaction adjust(core::AdjustInventory input);

  core::Reservation reserve(core::ReserveInventory input);
  std::optional<core::Reservation> get_reservation(const base::Uuid& id);
  void release_reservation(const base::Uuid& id);
  // Fails with ReservationExpired (keeping the expiry it wrote) when the reservation ran out.
  void confirm_reservation(const base::Uuid& id);
  std::vector<core::Reservation> get_reservations_for_reference(const std::string& reference_type,
                                                                const std::string& reference_id);

  // By SKU, at most 1000 a page (500 by default).
  std::vector<core::InventoryItem> list_items(const core::InventoryFilter& filter);
  // One stock level per active SKU that is below its reorder point at some location.
  std::vector<core::StockLevel> list_below_reorder_point();
  // Writes the given movement as it is; returns it with its new id.
  core::InventoryTransaction record_transaction(core::InventoryTransaction transaction);
  // Newest first.
  std::vector<core::InventoryTransaction> list_transactions(int64_t item_id, uint32_t limit);

  BatchResult<core::InventoryItem> batch_create_items(std::vector<core::CreateInventoryItem> items);
  std::vector<core::InventoryItem> batch_create_items_atomic(
      std::vector<core::CreateInventoryItem> items);
  // Failure ids are the SKUs as given.
  BatchResult<core::InventoryTransaction> batch_adjust(std::vector<core::AdjustInventory> items);
  std::vector<core::InventoryTransaction> batch_adjust_atomic(
      std::vector<core::AdjustInventory> items);
  std::vector<core::InventoryItem> batch_get_items(const std::vector<int64_t>& ids);
  std::vector<core::StockLevel> batch_get_stock(const std::vector<std::string>& skus);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// ---- Reservations inside a caller's write transaction ---------------------------------
// None of these begins, commits or rolls back. Failures are CommerceError or SqliteError
// (the caller's transaction maps the latter).

// Sweeps the expired holds of the item and location, then allocates the quantity on the
// balance and writes a pending reservation.
core::Reservation reserve_stock_in_transaction(Connection& conn,
                                               const core::ReserveInventory& request,
                                               const base::Timestamp& now);
// The stock handling of one order line at the default location: sweeps the SKU's expired holds,
// then reserves for the order what the balance has available, up to `quantity`. None when the
// SKU has no inventory item; otherwise the quantity reserved (zero when nothing is available or
// the SKU has no balance there). `now` is read from the clock once the item is found.
std::optional<base::Decimal> reserve_for_order_line(Connection& conn, const std::string& sku,
                                                    const base::Decimal& quantity,
                                                    const std::string& order_id,
                                                    const base::Clock& clock);
// Expires every active reservation of the item and location whose expiry passed.
void sweep_expired_reservations(Connection& conn, int64_t item_id, int32_t location_id,
                                const base::Timestamp& now);
// Gives the quantity back to the balance and marks the reservation expired.
void expire_stock_reservation(Connection& conn, const base::Uuid& id, int64_t item_id,
                              int32_t location_id, const base::Decimal& quantity,
                              const base::Timestamp& now);
// Releases a pending or confirmed reservation (or expires an active one whose time passed);
// every other status is left as it is, so stock is given back at most once.
void release_reservation_in_transaction(Connection& conn, const base::Uuid& id,
                                        const base::Timestamp& now);
// Confirms a pending reservation; true when it is (or has just been found) expired.
bool confirm_reservation_in_transaction(Connection& conn, const base::Uuid& id,
                                        const base::Timestamp& now);

// Row readers, by column name.
core::InventoryItem read_inventory_item_row(const Statement& row);
core::InventoryBalance read_inventory_balance_row(const Statement& row);
core::LocationStock read_location_stock_row(const Statement& row);
core::InventoryTransaction read_inventory_transaction_row(const Statement& row);
core::Reservation read_reservation_row(const Statement& row);

}  // namespace veltrane::db
