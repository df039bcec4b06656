// Cart storage: carts with their lines, addresses, shipping, payment and tax, totals kept to
// the cent, the checkout that turns a ready cart into a confirmed order, listing, the expiry
// sweep and batches.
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
#include "core/models/cart.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

// Write forms: create, delete, the line writers, recalculate and the atomic batches run in one
// plain "BEGIN IMMEDIATE" transaction; the checkout in the retrying write transaction; the
// field, address, payment, tax, status and hold setters as one autocommit statement followed
// by a fresh read.
class CartRepository {
 public:
  explicit CartRepository(std::shared_ptr<ConnectionPool> pool,
                          const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Cart create(core::CreateCart input);
  std::optional<core::Cart> get(const base::Uuid& id);
  std::optional<core::Cart> get_by_number(const std::string& cart_number);
  core::Cart update(const base::Uuid& id, core::UpdateCart input);
  // Newest created first, with items; at most 1000 (500 by default).
  std::vector<core::Cart> list(const core::CartFilter& filter);
  std::vector<core::Cart> for_customer(const base::Uuid& customer_id);
  // Deletes the lines and the cart; an unknown id is no error.
  void delete_cart(const base::Uuid& id);

  core::CartItem add_item(const base::Uuid& cart_id, core::AddCartItem item);
  core::CartItem update_item(const base::Uuid& item_id, core::UpdateCartItem input);
  void remove_item(const base::Uuid& item_id);
  std::vector<core::CartItem> get_items(const base::Uuid& cart_id);
  void clear_items(const base::Uuid& cart_id);

  core::Cart set_shipping_address(const base::Uuid& id, const core::CartAddress& address);
  core::Cart set_billing_address(const base::Uuid& id, const core::CartAddress& address);
  core::Cart set_shipping(const base::Uuid& id, core::SetCartShippingInput input);
  // The fixed offers; reads nothing.
  std::vector<core::ShippingRate> get_shipping_rates(const base::Uuid& id);
  core::Cart set_payment(const base::Uuid& id, core::SetCartPaymentInput input);

  // Only from active, ready_for_payment or payment_pending, and only when ready.
  core::Cart mark_ready_for_payment(const base::Uuid& id);
  core::Cart begin_checkout(const base::Uuid& id);
  core::CheckoutResult complete(const base::Uuid& id);
  core::CheckoutResult complete_with_payment(const base::Uuid& id);

  // Records who pays through x402, in which asset on which network; any cart status.
  core::Cart set_x402_payment(const base::Uuid& id, const std::string& payer_address,
                              core::X402Network network, core::X402Asset asset);
  // The payment required, the linked intent's progress, or (once it is settled) the checkout.
  // Only an intent of this cart, for at least the amount due in the cart's asset and network,
  // counts as linked.
  core::X402CheckoutOutcome checkout_x402(const base::Uuid& id, const std::string& resource);

  core::Cart cancel(const base::Uuid& id);
  core::Cart abandon(const base::Uuid& id);
  core::Cart expire(const base::Uuid& id);
  // A mark on the cart row only (15 minutes); no stock moves.
  core::Cart reserve_inventory(const base::Uuid& id);
  core::Cart release_inventory(const base::Uuid& id);

  // The coupon's promotion gives one amount off the stored subtotal (its percentage, capped, or
  // its fixed amount up to the subtotal; 0 for other types). Neither status, dates, limits nor
  // conditions are consulted and no use is recorded; the amount stays until changed again.
  core::Cart apply_discount(const base::Uuid& id, const std::string& coupon_code);
  core::Cart remove_discount(const base::Uuid& id);

  core::Cart recalculate(const base::Uuid& id);
  core::Cart set_tax(const base::Uuid& id, const base::Decimal& tax_amount);

  std::vector<core::Cart> get_abandoned();
  // Expires the overdue active carts, then lists every expired cart.
  std::vector<core::Cart> expire_stale();
  uint64_t count(const core::CartFilter& filter);

  BatchResult<core::Cart> create_batch(std::vector<core::CreateCart> inputs);
  std::vector<core::Cart> create_batch_atomic(std::vector<core::CreateCart> inputs);
  BatchResult<core::Cart> update_batch(
      std::vector<std::pair<base::Uuid, core::UpdateCart>> updates);
  // Never writes the discount amount or description.
  std::vector<core::Cart> update_batch_atomic(
      std::vector<std::pair<base::Uuid, core::UpdateCart>> updates);
  BatchResult<base::Uuid> delete_batch(std::vector<base::Uuid> ids);
  void delete_batch_atomic(std::vector<base::Uuid> ids);
  // In the store's row order; unknown ids left out, repeated ones once.
  std::vector<core::Cart> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::Cart set_status(const base::Uuid& id, std::string_view sql);
  core::Cart reread(const base::Uuid& id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// ---- Shared with the other cart writers (caller's connection and transaction) -------------

// "CART-<unix millis>-<16 hex digits from a new v4 UUID's last eight bytes>".
std::string generate_cart_number(const base::Clock& clock);
// Refuses what add_item refuses, then writes one line (discount and tax 0).
core::CartItem insert_cart_item(Connection& conn, const base::Uuid& cart_id,
                                const core::AddCartItem& item, const base::Clock& clock);
// subtotal and grand_total (held at zero) from the stored lines and cart amounts, rounded to
// cents half-even; NotFound without the cart.
void recalculate_cart_totals(Connection& conn, const base::Uuid& cart_id,
                             const base::Clock& clock);
// The whole checkout; an already completed cart returns its recorded order.
core::CheckoutResult checkout_cart_in_transaction(Connection& conn, const base::Uuid& cart_id,
                                                  bool x402, bool payment_captured,
                                                  const base::Clock& clock);

// ---- Readers ---------------------------------------------------------------------------------

// SqliteError no-rows when there is no such cart.
core::Cart load_cart_row(Connection& conn, const std::string& cart_id);
std::vector<core::CartItem> load_cart_items(Connection& conn, const base::Uuid& cart_id);
// Items of many carts, 500 carts a statement.
std::unordered_map<base::Uuid, std::vector<core::CartItem>> load_items_for_carts(
    Connection& conn, const std::vector<base::Uuid>& cart_ids);
std::vector<core::Cart> collect_cart_rows(Statement& query);
core::Cart read_cart_row(const Statement& row);
core::CartItem read_cart_item_row(const Statement& row);
core::CartItem get_cart_item_by_id(Connection& conn, const base::Uuid& item_id);

// Compact JSON with all eleven keys in field order, absent ones as null.
std::string cart_address_to_json(const core::CartAddress& address);
// NULL or empty gives none; an object (any key order, unknown keys skipped) or an array of the
// eleven values. A fault is "Invalid JSON for <record>.<column>: '<first 50 bytes>...' - ...".
std::optional<core::CartAddress> parse_cart_address_json(const std::optional<std::string>& text,
                                                         std::string_view record,
                                                         std::string_view column);

core::X402Network parse_x402_network_field(std::string_view text, std::string_view record,
                                           std::string_view column);
core::X402Asset parse_x402_asset_field(std::string_view text, std::string_view record,
                                       std::string_view column);
core::X402IntentStatus parse_x402_intent_status_field(std::string_view text,
                                                      std::string_view record,
                                                      std::string_view column);

}  // namespace veltrane::db
