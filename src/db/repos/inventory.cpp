/*
 * Keeps stock for inventory items. Each item has one balance row per location, holding on-hand,
 * allocated and available quantities and a version; beside it sit a journal of movements and
 * reservations that move quantity from available to allocated and back. Every balance write is an
 * UPDATE guarded by the version it read, so a row changed meanwhile raises a version conflict
 * instead of being overwritten. The _in_transaction functions and reserve_for_order_line work on a
 * connection whose transaction the caller holds; the repository methods open a write transaction
 * or a pooled connection around them. Expired holds are swept before stock is reserved.
 */
#include "db/repos/inventory.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "core/validation.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

constexpr std::string_view kItemLabel = "inventory_item";
constexpr std::string_view kBalanceLabel = "inventory_balance";
constexpr std::string_view kTransactionLabel = "inventory_transaction";
constexpr std::string_view kReservationLabel = "inventory_reservation";

// An explicit column list that get_reservation and get_reservations_for_reference extend with
// their own WHERE clause.
constexpr std::string_view kReservationColumns =
    "SELECT id, item_id, location_id, quantity, status, reference_type, reference_id, "
    "expires_at, created_at\n        FROM inventory_reservations";

// Names a balance in version-conflict errors; item 42 at location 1 gives "42:1".
std::string balance_key(int64_t item_id, int32_t location_id) {
  return std::to_string(item_id) + ":" + std::to_string(location_id);
}

// The requested and available amounts go into the InsufficientStock error as decimal texts.
CommerceError insufficient(const std::string& sku, const base::Decimal& requested,
                           const base::Decimal& available) {
  return CommerceError(
      CommerceError::InsufficientStock{sku, requested.to_string(), available.to_string()});
}

// One text for each of the two lookups, so that every caller shares one cached statement.
constexpr std::string_view kItemBySku = "SELECT * FROM inventory_items WHERE sku = ?";
constexpr std::string_view kBalanceOfItem =
    "SELECT * FROM inventory_balances WHERE item_id = ? AND location_id = ?";

// Only the first row is read; a SKU that no item has gives an empty result.
std::optional<core::InventoryItem> find_item_by_sku(Connection& conn, std::string_view sku) {
  auto st = conn.prepare(kItemBySku);
  st.bind_text(1, sku);
  if (!st.step()) return std::nullopt;
  return read_inventory_item_row(st);
}

// Both keys are bound as 64-bit integers against the one shared statement text.
std::optional<core::InventoryBalance> find_balance(Connection& conn, int64_t item_id,
                                                   int32_t location_id) {
  auto st = conn.prepare(kBalanceOfItem);
  st.bind_int64(1, item_id);
  st.bind_int64(2, location_id);
  if (!st.step()) return std::nullopt;
  return read_inventory_balance_row(st);
}

// The item row, its first balance and, for a positive start, the receipt movement.
core::InventoryItem insert_item(Connection& conn, const core::CreateInventoryItem& input,
                                const base::Timestamp& now) {
  // Defaults when the input leaves them out: unit "EA", the default location, and an initial
  // quantity of zero.
  const std::string unit = input.unit_of_measure.value_or("EA");
  const int32_t location = input.location_id.value_or(core::kDefaultLocationId);
  const base::Decimal initial = input.initial_quantity.value_or(base::Decimal());
  const SqlParam at = timestamp_param(now);
  // Checked inside the caller's write transaction, so DuplicateSku is raised before any row of
  // this item is written.
  if (query_int64(conn, "SELECT COUNT(*) FROM inventory_items WHERE sku = ?", {input.sku}) > 0) {
    throw CommerceError(CommerceError::DuplicateSku{input.sku});
  }
  execute(conn,
          "INSERT INTO inventory_items (sku, name, description, unit_of_measure, is_active, "
          "created_at, updated_at) VALUES (?, ?, ?, ?, 1, ?, ?)",
          {input.sku, input.name, optional_text_param(input.description), unit, at, at});
  // Read right after the item insert, before the balance insert changes the last rowid.
  const int64_t item_id = conn.last_insert_rowid();
  // The first balance has on hand and available both equal to the initial quantity and nothing
  // allocated; reorder point and safety stock are stored NULL when not given.
  execute(conn,
          "INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand, "
          "quantity_allocated, quantity_available, reorder_point, safety_stock, updated_at) "
          "VALUES (?, ?, ?, '0', ?, ?, ?, ?)",
          {item_id, int64_t{location}, decimal_param(initial), decimal_param(initial),
           optional_decimal_param(input.reorder_point), optional_decimal_param(input.safety_stock),
           at});
  // Only a positive start writes a receipt movement; a start of zero leaves the item's journal
  // empty.
  if (initial > base::Decimal()) {
    execute(conn,
            "INSERT INTO inventory_transactions (item_id, location_id, transaction_type, quantity, "
            "reason, created_at) VALUES (?, ?, 'receipt', ?, 'Initial stock', ?)",
            {item_id, int64_t{location}, decimal_param(initial), at});
  }
  // Built from the input rather than read back, with both timestamps set to the one `now`.
  core::InventoryItem item;
  item.id = item_id;
  item.sku = input.sku;
  item.name = input.name;
  item.description = input.description;
  item.unit_of_measure = unit;
  item.is_active = true;
  item.created_at = now;
  item.updated_at = now;
  return item;
}

void check_adjustment(const core::AdjustInventory& input) {
  core::validate_sku(input.sku);
  // Zero is refused because the sign of the quantity decides between a receipt and a decrease.
  if (input.quantity.is_zero()) {
    throw CommerceError::validation_error("Adjustment quantity cannot be zero");
  }
}

// The body of one adjustment: the balance moves under its version, the movement is written.
core::InventoryTransaction adjust_in_transaction(Connection& conn,
                                                 const core::AdjustInventory& input,
                                                 const base::Timestamp& now) {
  auto item = find_item_by_sku(conn, input.sku);
  // A SKU no item has raises InventoryItemNotFound.
  if (!item) throw CommerceError(CommerceError::InventoryItemNotFound{input.sku});
  const int32_t location = input.location_id.value_or(core::kDefaultLocationId);
  const SqlParam at = timestamp_param(now);
  auto balance = find_balance(conn, item->id, location);
  // With no balance at this location, a zeroed one is inserted and then read again, which supplies
  // the version for the guarded update below.
  if (!balance) {
    execute(conn,
            "INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand, "
            "quantity_allocated, quantity_available, updated_at) VALUES (?, ?, '0', '0', '0', ?)",
            {item->id, int64_t{location}, at});
    balance = find_balance(conn, item->id, location);
    // Raised when the row just inserted cannot be read back.
    if (!balance) throw SqliteError::no_rows();
  }
  // A decrease first goes through settling_amount together with the stock no reservation holds,
  // e.g. on hand 10 and allocated 3 give 7; the result, negated, becomes the movement.
  base::Decimal quantity = input.quantity;
  if (quantity.is_negative()) {
    const base::Decimal unallocated = core::with_decimal_errors(
        [&] { return balance->quantity_on_hand - balance->quantity_allocated; });
    quantity = -core::settling_amount(-quantity, input.from_float, unallocated);
  }
  // New on hand is the old amount plus the movement, and available is that minus allocated: on
  // hand 10, allocated 3 and a settled movement of -8 give 2 and -1.
  const auto [on_hand, available] = core::with_decimal_errors([&] {
    base::Decimal h = balance->quantity_on_hand + quantity;
    return std::pair(h, h - balance->quantity_allocated);
  });
  // A negative on hand reports the stored on-hand amount; in the -8 example on hand stays
  // positive, so the next check reports the stored available amount instead.
  if (on_hand.is_negative()) {
    throw insufficient(input.sku, quantity.abs(), balance->quantity_on_hand);
  }
  if (available.is_negative()) {
    throw insufficient(input.sku, quantity.abs(), balance->quantity_available);
  }
  // Guarded by the version read above; a writer that changed the row meanwhile has raised the
  // version, so this update matches no row.
  execute(conn,
          "UPDATE inventory_balances SET quantity_on_hand = ?, quantity_available = ?, "
          "version = version + 1, updated_at = ? WHERE item_id = ? AND location_id = ? AND "
          "version = ?",
          {decimal_param(on_hand), decimal_param(available), at, item->id, int64_t{location},
           int64_t{balance->version}});
  if (conn.changes() == 0) {
    throw version_conflict("inventory_balance", balance_key(item->id, location), balance->version);
  }
  // A positive movement is journalled as a receipt, a negative one as an adjustment.
  const core::TransactionType type = quantity > base::Decimal()
                                         ? core::TransactionType::kReceipt
                                         : core::TransactionType::kAdjustment;
  execute(conn,
          "INSERT INTO inventory_transactions (item_id, location_id, transaction_type, quantity, "
          "reference_type, reference_id, reason, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {item->id, int64_t{location}, std::string(core::enum_text(type)), decimal_param(quantity),
           optional_text_param(input.reference_type), optional_text_param(input.reference_id),
           input.reason, at});
  core::InventoryTransaction t;
  // The rowid of the movement insert just run; the rest of the returned record is built from the
  // values written, not read back.
  t.id = conn.last_insert_rowid();
  t.item_id = item->id;
  t.location_id = location;
  t.transaction_type = type;
  t.quantity = quantity;
  t.reference_type = input.reference_type;
  t.reference_id = input.reference_id;
  t.reason = input.reason;
  t.created_at = now;
  return t;
}

// The stock levels of `items`, in their order, with every balance loaded by one statement.
std::vector<core::StockLevel> stock_levels(Connection& conn,
                                           const std::vector<core::InventoryItem>& items) {
  std::vector<core::StockLevel> levels;
  // Returns before building an IN list that would have no placeholders.
  if (items.empty()) return levels;
  std::unordered_map<int64_t, std::vector<core::LocationStock>> by_item;
  std::vector<SqlParam> params;
  params.reserve(items.size());
  for (const auto& item : items) params.emplace_back(item.id);
  // The LEFT JOIN keeps balances whose location has no row, with an empty location name.
  auto st = conn.prepare(
      "SELECT b.*, l.name as location_name\n        FROM inventory_balances b\n        LEFT JOIN "
      "inventory_locations l ON b.location_id = l.id\n        WHERE b.item_id IN (" +
      sql_placeholders(items.size()) + ")");
  st.bind_all(params);
  // Balances are grouped by item id, so each item's locations can be attached below in the
  // caller's item order.
  while (st.step())
    by_item[read_integer_column(st, "item_id")].push_back(read_location_stock_row(st));
  levels.reserve(items.size());
  // Totals are summed as exact decimals inside with_decimal_errors; an item with no balance keeps
  // empty locations and zero totals.
  core::with_decimal_errors([&] {
    for (const auto& item : items) {
      core::StockLevel level;
      level.sku = item.sku;
      level.name = item.name;
      auto found = by_item.find(item.id);
      if (found != by_item.end()) level.locations = std::move(found->second);
      for (const auto& loc : level.locations) {
        level.total_on_hand += loc.quantity_on_hand;
        level.total_allocated += loc.quantity_allocated;
        level.total_available += loc.quantity_available;
      }
      levels.push_back(std::move(level));
    }
  });
  return levels;
}

std::vector<core::InventoryItem> items_by_skus(Connection& conn,
                                               const std::vector<std::string>& skus) {
  std::vector<core::InventoryItem> items;
  // An empty list returns before the IN list is built.
  if (skus.empty()) return items;
  // SKUs that no item has are simply absent, and rows come back in the order SQLite returns them,
  // not in the order of `skus`.
  std::vector<SqlParam> params(skus.begin(), skus.end());
  auto st = conn.prepare("SELECT * FROM inventory_items WHERE sku IN (" +
                         sql_placeholders(skus.size()) + ")");
  st.bind_all(params);
  while (st.step()) items.push_back(read_inventory_item_row(st));
  return items;
}

// The reservation columns a status change needs, without the reference fields.
struct StoredReservation {
  int64_t item_id;
  int32_t location_id;
  base::Decimal quantity;
  core::ReservationStatus status;
  std::optional<base::Timestamp> expires_at;
};

StoredReservation load_reservation(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare(
      "SELECT item_id, location_id, quantity, status, expires_at FROM inventory_reservations "
      "WHERE id = ?");
  st.bind_text(1, id.to_string());
  // An unknown id raises ReservationNotFound.
  if (!st.step()) throw CommerceError(CommerceError::ReservationNotFound{id});
  StoredReservation r;
  r.item_id = read_integer_column(st, "item_id");
  r.location_id = read_int32_column(st, "location_id");
  r.quantity = parse_decimal_text(read_text_column(st, "quantity"), kReservationLabel, "quantity");
  const std::string status = read_text_column(st, "status");
  r.expires_at = parse_optional_datetime_value(read_optional_text_column(st, "expires_at"),
                                               kReservationLabel, "expires_at");
  // A stored status that is not a known value becomes a database error that quotes the stored
  // text.
  auto parsed = core::parse_enum<core::ReservationStatus>(status);
  if (!parsed.value) {
    throw CommerceError::database_error("Invalid inventory_reservation.status '" + status +
                                        "': " + parsed.error);
  }
  r.status = *parsed.value;
  return r;
}

// Moves `quantity` from allocated back to available under the balance's version. Computed in
// exact decimals so that stored texts stay exact.
void give_back(Connection& conn, int64_t item_id, int32_t location_id,
               const base::Decimal& quantity, const base::Timestamp& now) {
  auto st = conn.prepare(
      "SELECT version, quantity_allocated, quantity_available FROM inventory_balances "
      "WHERE item_id = ? AND location_id = ?");
  st.bind_int64(1, item_id);
  st.bind_int64(2, location_id);
  // The balance must exist; a hold with no balance row is reported as no rows.
  if (!st.step()) throw SqliteError::no_rows();
  const int32_t version = read_int32_column(st, "version");
  const base::Decimal allocated = parse_decimal_text(read_text_column(st, "quantity_allocated"),
                                                     kBalanceLabel, "quantity_allocated");
  const base::Decimal available = parse_decimal_text(read_text_column(st, "quantity_available"),
                                                     kBalanceLabel, "quantity_available");
  // The reset ends the read before the update runs on the same connection.
  st.reset();
  // Allocated 5, available 3 and a quantity of 2 become allocated 3 and available 5.
  const auto [new_allocated, new_available] = core::with_decimal_errors(
      [&] { return std::pair(allocated - quantity, available + quantity); });
  execute(conn,
          "UPDATE inventory_balances SET quantity_allocated = ?, quantity_available = ?, "
          "version = version + 1, updated_at = ? WHERE item_id = ? AND location_id = ? AND "
          "version = ?",
          {decimal_param(new_allocated), decimal_param(new_available), timestamp_param(now),
           item_id, int64_t{location_id}, int64_t{version}});
  if (conn.changes() == 0) {
    throw version_conflict("inventory_balance", balance_key(item_id, location_id), version);
  }
}

// Strictly before `now`, so an expiry equal to now is still live; a hold whose status is not
// active never counts as expired here.
bool has_expired(const StoredReservation& r, const base::Timestamp& now) {
  return core::is_active_reservation(r.status) && r.expires_at && *r.expires_at < now;
}

// Expires every active hold of the item and location whose expiry is before `now` (given also
// as its stored text, which is what the expiries are compared with).
void sweep_expired(Connection& conn, int64_t item_id, int32_t location_id,
                   const base::Timestamp& now, const std::string& now_text) {
  // Ids and quantities are collected first, and the select statement ends with its block, before
  // any hold is expired by further writes.
  std::vector<std::pair<base::Uuid, base::Decimal>> expired;
  {
    auto st = conn.prepare(
        "SELECT id, quantity FROM inventory_reservations\n        WHERE item_id = ? AND "
        "location_id = ?\n        AND status IN ('pending', 'confirmed', 'allocated')\n        AND "
        "expires_at IS NOT NULL AND expires_at < ?");
    st.bind_int64(1, item_id);
    st.bind_int64(2, location_id);
    // Stored expiries are compared as text with `now` in the same stored format.
    st.bind_text(3, now_text);
    while (st.step()) {
      base::Uuid id = parse_uuid_field(read_text_column(st, "id"), kReservationLabel, "id");
      base::Decimal q =
          parse_decimal_field(read_text_column(st, "quantity"), kReservationLabel, "quantity");
      expired.emplace_back(id, q);
    }
  }
  // Each hold gives its quantity back separately, raising the balance version once per hold.
  for (const auto& [id, quantity] : expired) {
    expire_stock_reservation(conn, id, item_id, location_id, quantity, now);
  }
}

// Takes the requested quantity out of the balance just read (swept already) and writes the
// pending hold; `now_text` is `now` in its stored form.
core::Reservation allocate(Connection& conn, const core::ReserveInventory& request, int64_t item_id,
                           int32_t location, const core::InventoryBalance& balance,
                           const base::Timestamp& now, const std::string& now_text) {
  // The amount to hold comes from settling_amount, given the request, its from_float flag and the
  // available stock; it must fit within what is available.
  const base::Decimal quantity =
      core::settling_amount(request.quantity, request.from_float, balance.quantity_available);
  if (balance.quantity_available < quantity) {
    throw insufficient(request.sku, quantity, balance.quantity_available);
  }
  std::optional<base::Timestamp> expires_at;
  // An expiry beyond the range of timestamps is refused as a validation error.
  if (request.expires_in_seconds) {
    expires_at = now.checked_add_seconds(*request.expires_in_seconds);
    if (!expires_at) {
      throw CommerceError::validation_error("Reservation expiry is out of range");
    }
  }
  // Allocated grows by the amount, and available is worked out again from on hand: on hand 10,
  // allocated 3 and an amount of 4 give allocated 7 and available 3.
  const auto [allocated, available] = core::with_decimal_errors([&] {
    base::Decimal a = balance.quantity_allocated + quantity;
    return std::pair(a, balance.quantity_on_hand - a);
  });
  core::Reservation r;
  r.id = base::Uuid::new_v4();
  r.item_id = item_id;
  r.location_id = location;
  r.quantity = quantity;
  r.status = core::ReservationStatus::kPending;
  r.reference_type = request.reference_type;
  r.reference_id = request.reference_id;
  r.expires_at = expires_at;
  r.created_at = now;
  // The new hold starts pending, and its row is written before the balance update, both on the
  // caller's connection.
  execute(conn,
          "INSERT INTO inventory_reservations (id, item_id, location_id, quantity, status, "
          "reference_type, reference_id, expires_at, created_at) VALUES (?, ?, ?, ?, 'pending', "
          "?, ?, ?, ?)",
          {uuid_param(r.id), item_id, int64_t{location}, decimal_param(quantity),
           request.reference_type, request.reference_id, optional_timestamp_param(expires_at),
           now_text});
  execute(conn,
          "UPDATE inventory_balances SET quantity_allocated = ?, quantity_available = ?, "
          "version = version + 1, updated_at = ? WHERE item_id = ? AND location_id = ? AND "
          "version = ?",
          {decimal_param(allocated), decimal_param(available), now_text, item_id, int64_t{location},
           int64_t{balance.version}});
  if (conn.changes() == 0) {
    throw version_conflict("inventory_balance", balance_key(item_id, location), balance.version);
  }
  return r;
}

}  // namespace

// ---- Row readers ------------------------------------------------------------------------

core::InventoryItem read_inventory_item_row(const Statement& row) {
  core::InventoryItem item;
  item.id = read_integer_column(row, "id");
  item.sku = read_text_column(row, "sku");
  item.name = read_text_column(row, "name");
  item.description = read_optional_text_column(row, "description");
  item.unit_of_measure = read_text_column(row, "unit_of_measure");
  // Any non-zero stored value counts as active.
  item.is_active = read_int32_column(row, "is_active") != 0;
  item.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kItemLabel, "created_at");
  item.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kItemLabel, "updated_at");
  return item;
}

core::InventoryBalance read_inventory_balance_row(const Statement& row) {
  core::InventoryBalance b;
  b.id = read_integer_column(row, "id");
  b.item_id = read_integer_column(row, "item_id");
  b.location_id = read_int32_column(row, "location_id");
  b.quantity_on_hand = parse_decimal_text(read_text_column(row, "quantity_on_hand"), kBalanceLabel,
                                          "quantity_on_hand");
  b.quantity_allocated = parse_decimal_text(read_text_column(row, "quantity_allocated"),
                                            kBalanceLabel, "quantity_allocated");
  b.quantity_available = parse_decimal_text(read_text_column(row, "quantity_available"),
                                            kBalanceLabel, "quantity_available");
  b.reorder_point = parse_optional_decimal_text(read_optional_text_column(row, "reorder_point"),
                                                kBalanceLabel, "reorder_point");
  b.safety_stock = parse_optional_decimal_text(read_optional_text_column(row, "safety_stock"),
                                               kBalanceLabel, "safety_stock");
  b.version = read_int32_column(row, "version");
  b.last_counted_at = parse_optional_datetime_value(
      read_optional_text_column(row, "last_counted_at"), kBalanceLabel, "last_counted_at");
  b.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kBalanceLabel, "updated_at");
  return b;
}

core::LocationStock read_location_stock_row(const Statement& row) {
  core::LocationStock s;
  s.location_id = read_int32_column(row, "location_id");
  // Comes from the joined location name and is empty when the balance's location has no row.
  s.location_name = read_optional_text_column(row, "location_name");
  s.quantity_on_hand = parse_decimal_text(read_text_column(row, "quantity_on_hand"), kBalanceLabel,
                                          "quantity_on_hand");
  s.quantity_allocated = parse_decimal_text(read_text_column(row, "quantity_allocated"),
                                            kBalanceLabel, "quantity_allocated");
  s.quantity_available = parse_decimal_text(read_text_column(row, "quantity_available"),
                                            kBalanceLabel, "quantity_available");
  return s;
}

core::InventoryTransaction read_inventory_transaction_row(const Statement& row) {
  core::InventoryTransaction t;
  t.id = read_integer_column(row, "id");
  t.item_id = read_integer_column(row, "item_id");
  t.location_id = read_int32_column(row, "location_id");
  t.transaction_type = parse_enum_column<core::TransactionType>(
      read_text_column(row, "transaction_type"), kTransactionLabel, "transaction_type");
  t.quantity = parse_decimal_text(read_text_column(row, "quantity"), kTransactionLabel, "quantity");
  t.reference_type = read_optional_text_column(row, "reference_type");
  t.reference_id = read_optional_text_column(row, "reference_id");
  t.reason = read_optional_text_column(row, "reason");
  t.created_by = read_optional_text_column(row, "created_by");
  t.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kTransactionLabel, "created_at");
  return t;
}

core::Reservation read_reservation_row(const Statement& row) {
  core::Reservation r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kReservationLabel, "id");
  r.item_id = read_integer_column(row, "item_id");
  r.location_id = read_int32_column(row, "location_id");
  r.quantity = parse_decimal_text(read_text_column(row, "quantity"), kReservationLabel, "quantity");
  r.status = parse_enum_column<core::ReservationStatus>(read_text_column(row, "status"),
                                                        kReservationLabel, "status");
  r.reference_type = read_text_column(row, "reference_type");
  r.reference_id = read_text_column(row, "reference_id");
  r.expires_at = parse_optional_datetime_value(read_optional_text_column(row, "expires_at"),
                                               kReservationLabel, "expires_at");
  r.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kReservationLabel, "created_at");
  return r;
}

// ---- Reservations in a caller's transaction -----------------------------------------------

void sweep_expired_reservations(Connection& conn, int64_t item_id, int32_t location_id,
                                const base::Timestamp& now) {
  // The time is formatted once here, and that text is what stored expiries are compared with.
  sweep_expired(conn, item_id, location_id, now, datetime_to_rfc3339(now));
}

void expire_stock_reservation(Connection& conn, const base::Uuid& id, int64_t item_id,
                              int32_t location_id, const base::Decimal& quantity,
                              const base::Timestamp& now) {
  // Does not check the hold's current status; sweep_expired and has_expired pass only active holds
  // whose expiry has passed.
  give_back(conn, item_id, location_id, quantity, now);
  execute(conn, "UPDATE inventory_reservations SET status = 'expired' WHERE id = ?",
          {uuid_param(id)});
}

core::Reservation reserve_stock_in_transaction(Connection& conn,
                                               const core::ReserveInventory& request,
                                               const base::Timestamp& now) {
  // Zero and negative quantities are refused before any lookup.
  if (request.quantity <= base::Decimal()) {
    throw CommerceError::validation_error("Quantity must be greater than zero");
  }
  auto item = find_item_by_sku(conn, request.sku);
  if (!item) throw CommerceError(CommerceError::InventoryItemNotFound{request.sku});
  const int32_t location = request.location_id.value_or(core::kDefaultLocationId);
  const std::string now_text = datetime_to_rfc3339(now);
  // Sweeping first lets stock from holds that ran out count toward this request.
  sweep_expired(conn, item->id, location, now, now_text);
  auto balance = find_balance(conn, item->id, location);
  // An item with no balance at the requested location cannot be reserved from.
  if (!balance) throw SqliteError::no_rows();
  return allocate(conn, request, item->id, location, *balance, now, now_text);
}

// Returns none when no item has the SKU, zero when nothing can be held, and otherwise the amount
// requested, which is at most `quantity`.
std::optional<base::Decimal> reserve_for_order_line(Connection& conn, const std::string& sku,
                                                    const base::Decimal& quantity,
                                                    const std::string& order_id,
                                                    const base::Clock& clock) {
  int64_t item_id;
  // A row that cannot be read matters only once stock is reserved against it.
  std::exception_ptr unreadable_item;
  {
    // The same statement text as find_item_by_sku, but the row is read here by hand, so a parse
    // failure can be held back while the id is still used.
    auto st = conn.prepare(kItemBySku);
    st.bind_text(1, sku);
    if (!st.step()) return std::nullopt;
    item_id = read_integer_column(st, "id");
    try {
      read_inventory_item_row(st);
    } catch (const SqliteError&) {
      unreadable_item = std::current_exception();
    } catch (const CommerceError&) {
      unreadable_item = std::current_exception();
    }
  }
  // Order lines always reserve at the default location.
  const int32_t location = core::kDefaultLocationId;
  const base::Timestamp now = clock.now();
  const std::string now_text = datetime_to_rfc3339(now);
  // Holds that ran out count as available again.
  sweep_expired(conn, item_id, location, now, now_text);
  base::Decimal available;
  {
    auto st = conn.prepare(
        "SELECT quantity_available FROM inventory_balances WHERE item_id = ? AND location_id = ?");
    st.bind_int64(1, item_id);
    st.bind_int64(2, location);
    // No balance at the default location means nothing to hold, not an error.
    if (!st.step()) return base::Decimal();
    available = parse_decimal_text(read_text_column(st, "quantity_available"), kBalanceLabel,
                                   "quantity_available");
  }
  // Zero or negative available returns zero before the held-back error is raised, so an unreadable
  // item with no stock does not fail the order line.
  if (!(available > base::Decimal())) return base::Decimal();
  // Raised only now, when stock would actually be held against the item.
  if (unreadable_item) std::rethrow_exception(unreadable_item);
  // The full balance is read again for the version the guarded update needs.
  auto balance = find_balance(conn, item_id, location);
  if (!balance) throw SqliteError::no_rows();
  core::ReserveInventory request;
  // Takes what there is: 5 ordered with 3 available gives a request for 3.
  request.quantity = std::min(quantity, available);
  request.sku = sku;
  request.reference_type = "order";
  request.reference_id = order_id;
  try {
    allocate(conn, request, item_id, location, *balance, now, now_text);
  } catch (const CommerceError& e) {
    // Only insufficient stock turns into a zero result; any other error, such as a version
    // conflict, propagates.
    if (e.kind() != CommerceError::Kind::kInsufficientStock) throw;
    return base::Decimal();
  }
  return request.quantity;
}

void release_reservation_in_transaction(Connection& conn, const base::Uuid& id,
                                        const base::Timestamp& now) {
  const StoredReservation r = load_reservation(conn, id);
  // A hold past its expiry is marked expired rather than released; its stock comes back in both
  // cases.
  if (has_expired(r, now)) {
    expire_stock_reservation(conn, id, r.item_id, r.location_id, r.quantity, now);
    return;
  }
  // Stock comes back once: only a pending or confirmed hold is released; any other status
  // (released, expired, cancelled or allocated) is left as it is.
  if (r.status != core::ReservationStatus::kPending &&
      r.status != core::ReservationStatus::kConfirmed) {
    return;
  }
  // The status is updated first, then the quantity goes back under the balance version.
  execute(conn, "UPDATE inventory_reservations SET status = 'released' WHERE id = ?",
          {uuid_param(id)});
  give_back(conn, r.item_id, r.location_id, r.quantity, now);
}

// Returns true when the hold has expired, either before this call or because its expiry passed by
// now, and false in every other case, including the refusals.
bool confirm_reservation_in_transaction(Connection& conn, const base::Uuid& id,
                                        const base::Timestamp& now) {
  const StoredReservation r = load_reservation(conn, id);
  // Cancelled and released holds are left unchanged, with no error.
  if (r.status == core::ReservationStatus::kCancelled ||
      r.status == core::ReservationStatus::kReleased) {
    return false;
  }
  // A hold already marked expired reports expiry without any write.
  if (r.status == core::ReservationStatus::kExpired) return true;
  if (has_expired(r, now)) {
    expire_stock_reservation(conn, id, r.item_id, r.location_id, r.quantity, now);
    return true;
  }
  // Only a pending hold becomes confirmed; a confirmed or allocated one stays as it is.
  if (r.status != core::ReservationStatus::kPending) return false;
  execute(conn, "UPDATE inventory_reservations SET status = 'confirmed' WHERE id = ?",
          {uuid_param(id)});
  return false;
}

// ---- Items and stock -------------------------------------------------------------------------

core::InventoryItem InventoryRepository::create_item(core::CreateInventoryItem input) {
  // The SKU is validated before any transaction is opened; the clock is read inside the
  // transaction.
  core::validate_sku(input.sku);
  return with_write_transaction(
      *pool_, [&](Connection& conn) { return insert_item(conn, input, clock_->now()); });
}

std::optional<core::InventoryItem> InventoryRepository::get_item(int64_t id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::InventoryItem> {
    auto st = conn->prepare("SELECT * FROM inventory_items WHERE id = ?");
    st.bind_int64(1, id);
    if (!st.step()) return std::nullopt;
    return read_inventory_item_row(st);
  });
}

std::optional<core::InventoryItem> InventoryRepository::get_item_by_sku(const std::string& sku) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_item_by_sku(*conn, sku); });
}

std::optional<core::StockLevel> InventoryRepository::get_stock(const std::string& sku) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::StockLevel> {
    auto item = find_item_by_sku(*conn, sku);
    if (!item) return std::nullopt;
    // A single item yields exactly one stock level, so front is present.
    return std::move(stock_levels(*conn, {*item}).front());
  });
}

std::optional<core::InventoryBalance> InventoryRepository::get_balance(int64_t item_id,
                                                                       int32_t location_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_balance(*conn, item_id, location_id); });
}

core::InventoryTransaction InventoryRepository::adjust(core::AdjustInventory input) {
  // Validation runs before the transaction, so an invalid request never takes the write lock.
  check_adjustment(input);
  try {
    return with_write_transaction(*pool_, [&](Connection& conn) {
      return adjust_in_transaction(conn, input, clock_->now());
    });
  } catch (const CommerceError& e) {
    // Any error that is_not_found accepts is reported as the item not being found under the
    // requested SKU.
    if (core::is_not_found(e)) throw CommerceError(CommerceError::InventoryItemNotFound{input.sku});
    throw;
  }
}

// ---- Reservations ----------------------------------------------------------------------------

core::Reservation InventoryRepository::reserve(core::ReserveInventory input) {
  return with_write_transaction(*pool_, [&](Connection& conn) {
    return reserve_stock_in_transaction(conn, input, clock_->now());
  });
}

std::optional<core::Reservation> InventoryRepository::get_reservation(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Reservation> {
    // Uses the shared column list; an unknown id gives none.
    auto st = conn->prepare(std::string(kReservationColumns) + " WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_reservation_row(st);
  });
}

void InventoryRepository::release_reservation(const base::Uuid& id) {
  // Holds whose status allows no release return without a write and without an error.
  with_write_transaction(*pool_, [&](Connection& conn) {
    release_reservation_in_transaction(conn, id, clock_->now());
  });
}

void InventoryRepository::confirm_reservation(const base::Uuid& id) {
  const bool expired = with_write_transaction(*pool_, [&](Connection& conn) {
    return confirm_reservation_in_transaction(conn, id, clock_->now());
  });
  // Raised after with_write_transaction has returned, so it comes only after the transaction
  // holding the expiry write has finished.
  if (expired) throw CommerceError(CommerceError::ReservationExpired{id});
}

std::vector<core::Reservation> InventoryRepository::get_reservations_for_reference(
    const std::string& reference_type, const std::string& reference_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The holds of one reference come back in creation order.
    auto st = conn->prepare(std::string(kReservationColumns) +
                            "\n        WHERE reference_type = ? AND reference_id = ?\n        "
                            "ORDER BY created_at");
    st.bind_text(1, reference_type);
    st.bind_text(2, reference_id);
    std::vector<core::Reservation> out;
    while (st.step()) out.push_back(read_reservation_row(st));
    return out;
  });
}

// ---- Listings and the journal -----------------------------------------------------------------

std::vector<core::InventoryItem> InventoryRepository::list_items(
    const core::InventoryFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::string sql = "SELECT * FROM inventory_items WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.sku) {
      // Matches the SKU text anywhere in the SKU; escape_like_pattern and the backslash escape
      // keep LIKE wildcards in the filter literal.
      sql += " AND sku LIKE ? ESCAPE '\\'";
      params.emplace_back("%" + escape_like_pattern(*filter.sku) + "%");
    }
    if (filter.is_active) {
      sql += " AND is_active = ?";
      params.push_back(bool_param(*filter.is_active));
    }
    // Sorted by SKU before limit and offset are applied.
    sql += " ORDER BY sku";
    append_limit_offset(sql, filter.limit, filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::InventoryItem> out;
    while (st.step()) out.push_back(read_inventory_item_row(st));
    return out;
  });
}

// Quantities are stored as text, so the comparison with the reorder point is made on parsed
// decimals and not in SQL, where "9" would sort after "10".
std::vector<core::StockLevel> InventoryRepository::list_below_reorder_point() {
  PooledConnection conn = take_connection(*pool_);
  std::vector<std::string> low;
  {
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    mapped([&] {
      auto st = conn->prepare(
          "SELECT i.sku, b.quantity_available, b.reorder_point\nFROM inventory_items i\nJOIN "
          "inventory_balances b ON i.id = b.item_id\nWHERE b.reorder_point IS NOT NULL\nAND "
          "i.is_active = 1");
      while (st.step()) {
        for (int c = 0; c < 3; ++c) {
          // All three columns must be stored as text; any other storage type is a wrong-type error
          // naming the column.
          if (st.column_type(c) != StoredType::Text) {
            throw SqliteError::wrong_type(c, std::string(st.column_name(c)), st.column_type(c));
          }
        }
        rows.emplace_back(std::string(st.column_text(0)), std::string(st.column_text(1)),
                          std::string(st.column_text(2)));
      }
    });
    // An item counts as low when any one of its locations is strictly below its reorder point: 4
    // available with a reorder point of 5 is low, 5 is not. seen keeps each SKU once, in the order
    // its rows were read.
    std::unordered_set<std::string> seen;
    for (const auto& [sku, available_text, reorder_text] : rows) {
      base::Decimal available =
          parse_decimal_field(available_text, kBalanceLabel, "quantity_available");
      base::Decimal reorder = parse_decimal_field(reorder_text, kBalanceLabel, "reorder_point");
      if (available < reorder && seen.insert(sku).second) low.push_back(sku);
    }
  }
  return mapped([&] {
    // Items are fetched by SKU, then sorted back into the order of `low` by each SKU's position.
    std::vector<core::InventoryItem> items = items_by_skus(*conn, low);
    // Reported in the order each SKU was first found low.
    std::unordered_map<std::string, size_t> rank;
    for (size_t i = 0; i < low.size(); ++i) rank.emplace(low[i], i);
    std::sort(items.begin(), items.end(),
              [&](const auto& a, const auto& b) { return rank[a.sku] < rank[b.sku]; });
    return stock_levels(*conn, items);
  });
}

core::InventoryTransaction InventoryRepository::record_transaction(core::InventoryTransaction t) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Written as given, outside any write transaction; no balance changes with it.
    execute(*conn,
            "INSERT INTO inventory_transactions (item_id, location_id, transaction_type, quantity, "
            "reference_type, reference_id, reason, created_by, created_at) VALUES (?, ?, ?, ?, ?, "
            "?, ?, ?, ?)",
            {t.item_id, int64_t{t.location_id}, std::string(core::enum_text(t.transaction_type)),
             decimal_param(t.quantity), optional_text_param(t.reference_type),
             optional_text_param(t.reference_id), optional_text_param(t.reason),
             optional_text_param(t.created_by), timestamp_param(t.created_at)});
    t.id = conn->last_insert_rowid();
    return t;
  });
}

std::vector<core::InventoryTransaction> InventoryRepository::list_transactions(int64_t item_id,
                                                                               uint32_t limit) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The id breaks ties between movements written in the same instant, newest first.
    auto st = conn->prepare(
        "SELECT * FROM inventory_transactions WHERE item_id = ? ORDER BY created_at DESC, id DESC "
        "LIMIT " +
        std::to_string(limit));
    st.bind_int64(1, item_id);
    std::vector<core::InventoryTransaction> out;
    while (st.step()) out.push_back(read_inventory_transaction_row(st));
    return out;
  });
}

// ---- Batches ------------------------------------------------------------------------------------

BatchResult<core::InventoryItem> InventoryRepository::batch_create_items(
    std::vector<core::CreateInventoryItem> items) {
  // Each item runs through create_item in its own transaction, so one failure does not undo the
  // others; no_batch_id leaves failures unnamed.
  return run_per_item<core::InventoryItem>(
      items.size(), [&](std::size_t i) { return create_item(std::move(items[i])); },
      no_batch_id);
}

std::vector<core::InventoryItem> InventoryRepository::batch_create_items_atomic(
    std::vector<core::CreateInventoryItem> items) {
  // One transaction for all items; unlike batch_adjust_atomic, each item reads the clock on its
  // own.
  return run_atomic<core::InventoryItem>(*pool_, items, [&](Connection& conn, const auto& input) {
    // The same SKU rule as a single creation: no item gets a SKU that create_item refuses.
    core::validate_sku(input.sku);
    return insert_item(conn, input, clock_->now());
  });
}

BatchResult<core::InventoryTransaction> InventoryRepository::batch_adjust(
    std::vector<core::AdjustInventory> items) {
  // Failures are named by the SKU, kept before the item is handed on.
  std::vector<std::string> skus;
  skus.reserve(items.size());
  for (const auto& item : items) skus.push_back(item.sku);
  return run_per_item<core::InventoryTransaction>(
      items.size(), [&](std::size_t i) { return adjust(std::move(items[i])); },
      [&](std::size_t i) -> std::optional<std::string> { return skus[i]; });
}

std::vector<core::InventoryTransaction> InventoryRepository::batch_adjust_atomic(
    std::vector<core::AdjustInventory> items) {
  // One time for the whole batch, read once the transaction holds the write lock.
  std::optional<base::Timestamp> now;
  return run_atomic<core::InventoryTransaction>(
      *pool_, items, [&](Connection& conn, const auto& input) {
        if (!now) now = clock_->now();
        // Validation runs inside the transaction, so one invalid item fails the whole batch.
        check_adjustment(input);
        return adjust_in_transaction(conn, input, *now);
      });
}

std::vector<core::InventoryItem> InventoryRepository::batch_get_items(
    const std::vector<int64_t>& ids) {
  // The size limit is checked before the empty case returns.
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params(ids.begin(), ids.end());
    // Ids with no item are absent, and the order is SQLite's, not that of `ids`.
    auto st = conn->prepare("SELECT * FROM inventory_items WHERE id IN (" +
                            sql_placeholders(ids.size()) + ")");
    st.bind_all(params);
    std::vector<core::InventoryItem> out;
    while (st.step()) out.push_back(read_inventory_item_row(st));
    return out;
  });
}

std::vector<core::StockLevel> InventoryRepository::batch_get_stock(
    const std::vector<std::string>& skus) {
  check_batch_size(skus.size());
  if (skus.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  // Stock levels follow the order items_by_skus returns, so SKUs that no item has are dropped.
  return mapped([&] { return stock_levels(*conn, items_by_skus(*conn, skus)); });
}

}  // namespace veltrane::db
