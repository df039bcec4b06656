// Order storage: orders with their items, their stock effects (reservations and automatic
// backorders), the status rules, listing with keyset paging, counts and batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/order.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class OrderRepository {
 public:
  explicit OrderRepository(std::shared_ptr<ConnectionPool> pool,
                           const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Validates, then writes the order and its items, reserves what the default location has
  // and backorders the rest, all in one transaction.
  core::Order create(core::CreateOrder input);
  std::optional<core::Order> get(const base::Uuid& id);
  std::optional<core::Order> get_by_number(const std::string& order_number);
  // Applies the status rules; shipping confirms the order's reservations (or commits the
  // expiry of those that ran out and fails with ReservationExpired), cancelling releases
  // them and cancels the order's backorders.
  core::Order update(const base::Uuid& id, core::UpdateOrder changes);
  // Newest first (order_date, then id), with items; at most 1000 (500 by default).
  std::vector<core::Order> list(const core::OrderFilter& filter);
  // Removes the order and its items, releasing its reservations and cancelling its
  // backorders; an unknown id changes nothing.
  void delete_order(const base::Uuid& id);
  core::OrderItem add_item(const base::Uuid& order_id, core::CreateOrderItem item);
  // An item id the order does not have deletes nothing; the total is recalculated anyway.
  void remove_item(const base::Uuid& order_id, const base::Uuid& item_id);
  uint64_t count(const core::OrderFilter& filter);

  BatchResult<core::Order> create_batch(std::vector<core::CreateOrder> inputs);
  std::vector<core::Order> create_batch_atomic(std::vector<core::CreateOrder> inputs);
  BatchResult<core::Order> update_batch(
      std::vector<std::pair<base::Uuid, core::UpdateOrder>> updates);
  std::vector<core::Order> update_batch_atomic(
      std::vector<std::pair<base::Uuid, core::UpdateOrder>> updates);
  BatchResult<base::Uuid> delete_batch(std::vector<base::Uuid> ids);
  void delete_batch_atomic(std::vector<base::Uuid> ids);
  std::vector<core::Order> get_batch(const std::vector<base::Uuid>& ids);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// ---- Shared with cart checkout (all run on the caller's open write transaction) ----------

// Writes a validated order with its items and stock effects. With `cart_checkout` the row
// carries `cart_id` (required) and an order already made for that cart is returned instead.
core::Order insert_order_in_transaction(Connection& conn, const std::optional<base::Uuid>& cart_id,
                                        bool cart_checkout, const core::CreateOrder& input,
                                        const base::Clock& clock = base::default_clock());
std::optional<core::Order> find_order_by_cart_id(Connection& conn, const base::Uuid& cart_id);
// The first row of an orders query with one text parameter, items not loaded.
std::optional<core::Order> query_optional_order_row(Connection& conn, std::string_view sql,
                                                    const std::string& param);
std::vector<core::OrderItem> load_order_items(Connection& conn, const base::Uuid& order_id);
// Items of many orders, 500 orders a statement.
std::unordered_map<base::Uuid, std::vector<core::OrderItem>> load_items_for_orders(
    Connection& conn, const std::vector<base::Uuid>& order_ids);

core::Order read_order_row(const Statement& row);
core::OrderItem read_order_item_row(const Statement& row);

// {"line1":..,"line2":..|null,"city":..,"state":..|null,"postal_code":..,"country":..}
std::string address_to_json(const core::Address& address);
// NULL or empty gives none; an object (any key order, unknown keys skipped) or an array of
// the six values. A fault is the conversion failure "Invalid JSON for <entity>.<column>: ...".
std::optional<core::Address> parse_address_json(const std::optional<std::string>& text,
                                                std::string_view entity, std::string_view column);

}  // namespace veltrane::db
