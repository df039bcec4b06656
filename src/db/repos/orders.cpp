/*
 * Stores orders and their line items, and ties each order to inventory holds and backorders.
 * Creation computes every line total first, writes the order and its lines, then reserves stock
 * for each line and backorders any shortfall. Updates check the status change, run a shipping pass
 * over the order's holds when the order ships, and write only the given fields under an optimistic
 * version check. Cancelling or deleting gives the holds back. Reads attach items to orders, in
 * chunks when there are many orders. Batch methods use one transaction per item or one for the
 * whole set.
 */
#include "db/repos/orders.h"

#include <algorithm>
#include <array>

#include "base/json_writer.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/models/inventory.h"
#include "core/validation.h"
#include "db/batch_shapes.h"
#include "db/json_columns.h"
#include "db/json_records.h"
#include "db/repo_support.h"
#include "db/repos/backorders.h"
#include "db/repos/inventory.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;
namespace json = base::json;

constexpr std::string_view kOrderLabel = "order";
constexpr std::string_view kItemLabel = "order_item";
// load_items_for_orders binds at most this many order ids per query. For example, 1,200 ids run as
// three queries of 500, 500 and 200.
constexpr std::size_t kItemChunk = 500;

// Explicit columns, the ones read_order_item_row reads; callers append their own WHERE clause.
constexpr std::string_view kItemColumns =
    "SELECT id, order_id, product_id, variant_id, sku, name, quantity,\n"
    "                        unit_price, discount, tax_amount, total\n"
    "                 FROM order_items";

// Sixteen placeholders, bound by insert_order_in_transaction in the order of the column list.
constexpr std::string_view kInsertOrder =
    "INSERT INTO orders (id, order_number, customer_id, status, order_date, total_amount,\n"
    "                                 currency, payment_status, fulfillment_status, "
    "payment_method,\n"
    "                                 shipping_method, notes, shipping_address, billing_address,\n"
    "                                 created_at, updated_at)\n"
    "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Only the cart-id uniqueness makes a checkout yield to an existing order; any other
// collision (an order number, say) is reported.
constexpr std::string_view kInsertCartOrder =
    "INSERT INTO orders (id, order_number, customer_id, status, order_date, total_amount,\n"
    "                                 currency, payment_status, fulfillment_status, "
    "payment_method,\n"
    "                                 shipping_method, notes, shipping_address, billing_address,\n"
    "                                 cart_id, created_at, updated_at)\n"
    "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "             ON CONFLICT(cart_id) WHERE cart_id IS NOT NULL DO NOTHING";

// Eleven placeholders, bound by insert_item in column order.
constexpr std::string_view kInsertItem =
    "INSERT INTO order_items (id, order_id, product_id, variant_id, sku, name,\n"
    "                                          quantity, unit_price, discount, tax_amount, total)\n"
    "                 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Field names in the index order that parse_address_json passes to required_string and
// optional_string.
constexpr std::array<std::string_view, 6> kAddressFields = {"line1", "line2",       "city",
                                                            "state", "postal_code", "country"};

// Owned text of each status enum, so it can be bound as a SQL parameter.
std::string text_of(core::OrderStatus s) {
  return std::string(core::enum_text(s));
}
std::string text_of(core::PaymentStatus s) {
  return std::string(core::enum_text(s));
}
std::string text_of(core::FulfillmentStatus s) {
  return std::string(core::enum_text(s));
}

// Address JSON of an input, made before any write.
struct AddressTexts {
  std::optional<std::string> shipping;
  std::optional<std::string> billing;
};

// An absent address stays nullopt. On insert this is bound as NULL, and on update the column is
// left unchanged.
AddressTexts address_texts(const std::optional<core::Address>& shipping,
                           const std::optional<core::Address>& billing) {
  AddressTexts t;
  if (shipping) t.shipping = address_to_json(*shipping);
  if (billing) t.billing = address_to_json(*billing);
  return t;
}

// Writes one line and returns it as built, without reading it back. A missing discount or tax is
// stored as zero, and total is taken as given rather than recomputed here.
core::OrderItem insert_item(Connection& conn, const base::Uuid& order_id,
                            const core::CreateOrderItem& in, const base::Uuid& item_id,
                            const base::Decimal& total) {
  core::OrderItem item;
  item.id = item_id;
  item.order_id = order_id;
  item.product_id = in.product_id;
  item.variant_id = in.variant_id;
  item.sku = in.sku;
  item.name = in.name;
  item.quantity = in.quantity;
  item.unit_price = in.unit_price;
  item.discount = in.discount.value_or(base::Decimal());
  item.tax_amount = in.tax_amount.value_or(base::Decimal());
  item.total = total;
  execute(conn, kInsertItem,
          {uuid_param(item.id), uuid_param(order_id), uuid_param(item.product_id),
           optional_uuid_param(item.variant_id), item.sku, item.name, int64_t{item.quantity},
           decimal_param(item.unit_price), decimal_param(item.discount),
           decimal_param(item.tax_amount), decimal_param(item.total)});
  return item;
}

// Reserves what the default location has of the line's SKU and backorders the rest. A SKU
// without an inventory item gets no stock handling; stock at other locations is not counted.
void apply_stock(Connection& conn, const core::Order& order, const core::OrderItem& item,
                 const base::Clock& clock) {
  // Lines with zero or negative quantity skip stock handling entirely.
  if (item.quantity <= 0) return;
  const base::Decimal quantity = base::Decimal::from_i64(item.quantity);
  const std::optional<base::Decimal> found =
      reserve_for_order_line(conn, item.sku, quantity, order.id.to_string(), clock);
  if (!found) return;
  const base::Decimal reserved = *found;
  // For example, 5 ordered with 3 reserved leaves a shortfall of 2, which becomes a
  // normal-priority backorder for this line. A full reservation creates no backorder.
  const base::Decimal shortfall = core::with_decimal_errors([&] { return quantity - reserved; });
  if (shortfall > base::Decimal()) {
    core::CreateBackorder bo;
    bo.order_id = order.id;
    bo.order_line_id = item.id;
    bo.customer_id = order.customer_id;
    bo.sku = item.sku;
    bo.quantity = shortfall;
    bo.priority = core::BackorderPriority::kNormal;
    bo.notes = "Auto backorder: insufficient stock";
    insert_backorder(conn, bo, clock);
  }
}

// Holds whose reference is this order, oldest first; shipping_pass reports the first expired hold
// in this order.
std::vector<base::Uuid> list_order_reservation_ids(Connection& conn, const std::string& order_id) {
  auto st = conn.prepare(
      "SELECT id FROM inventory_reservations WHERE reference_type = ? AND reference_id = ? ORDER "
      "BY created_at");
  st.bind_text(1, "order");
  st.bind_text(2, order_id);
  std::vector<base::Uuid> ids;
  while (st.step()) {
    ids.push_back(parse_uuid_text(read_text_column(st, "id"), "inventory_reservation", "id"));
  }
  return ids;
}

void cancel_order_backorders(Connection& conn, const std::string& order_id,
                             const base::Timestamp& now) {
  execute(conn, "UPDATE backorders SET status = 'cancelled', updated_at = ? WHERE order_id = ?",
          {timestamp_param(now), order_id});
  // Only allocations still in the reserved state are released. The subquery matches every
  // backorder of the order, whatever its status.
  execute(conn,
          "UPDATE backorder_allocations SET status = 'released'\n         WHERE backorder_id IN "
          "(SELECT id FROM backorders WHERE order_id = ?)\n           AND status = 'reserved'",
          {order_id});
}

// Gives back every hold of the order and cancels its backorders.
void release_order_stock(Connection& conn, const std::string& order_id,
                         const base::Timestamp& now) {
  // Each hold is released on the caller's connection inside the caller's transaction, and the
  // backorders are cancelled after.
  for (const base::Uuid& id : list_order_reservation_ids(conn, order_id)) {
    release_reservation_in_transaction(conn, id, now);
  }
  cancel_order_backorders(conn, order_id, now);
}

// Before an order ships: every hold that ran out is expired; if any did, the failure names
// the first. Otherwise every hold is confirmed.
void shipping_pass(Connection& conn, const std::string& order_id, const base::Timestamp& now,
                   bool keep_expiries) {
  // With keep_expiries the error is wrapped in CommitThenFail, so the expiries written below are
  // committed before the failure. Otherwise the whole transaction fails with them.
  auto fail = [&](const base::Uuid& id) {
    CommerceError error(CommerceError::ReservationExpired{id});
    if (keep_expiries) throw CommitThenFail(error);
    throw error;
  };
  const std::vector<base::Uuid> ids = list_order_reservation_ids(conn, order_id);
  std::optional<base::Uuid> first_expired;
  // The first pass visits every hold before failing, so each lapsed hold gets expired even after
  // an earlier one has already failed.
  for (const base::Uuid& id : ids) {
    auto st = conn.prepare(
        "SELECT item_id, location_id, quantity, status, expires_at FROM inventory_reservations "
        "WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) throw CommerceError(CommerceError::ReservationNotFound{id});
    const int64_t item_id = read_integer_column(st, "item_id");
    const int32_t location_id = read_int32_column(st, "location_id");
    const base::Decimal quantity =
        parse_decimal_text(read_text_column(st, "quantity"), "inventory_reservation", "quantity");
    const std::string status_text = read_text_column(st, "status");
    const auto expires_at = parse_optional_datetime_value(
        read_optional_text_column(st, "expires_at"), "inventory_reservation", "expires_at");
    // Reset before expire_stock_reservation writes on the same connection.
    st.reset();
    auto status = core::parse_enum<core::ReservationStatus>(status_text);
    if (!status.value) {
      throw CommerceError::database_error("Invalid inventory_reservation.status '" + status_text +
                                          "': " + status.error);
    }
    // A hold already marked expired counts as failed, and an active hold whose expiry time is
    // before now is expired here. A hold with no expiry time never lapses.
    if (*status.value == core::ReservationStatus::kExpired) {
      if (!first_expired) first_expired = id;
    } else if (core::is_active_reservation(*status.value) && expires_at && *expires_at < now) {
      expire_stock_reservation(conn, id, item_id, location_id, quantity, now);
      if (!first_expired) first_expired = id;
    }
  }
  // Confirmation starts only once no hold has failed.
  if (first_expired) fail(*first_expired);
  for (const base::Uuid& id : ids) {
    // A true result from confirm_reservation_in_transaction is reported as that hold expiring.
    if (confirm_reservation_in_transaction(conn, id, now)) fail(id);
  }
}

// One order update inside an open transaction, with the status rules and stock effects.
// `keep_expiries`: an expired hold found when shipping is committed before the failure.
core::Order update_in_transaction(Connection& conn, const base::Uuid& id,
                                  const core::UpdateOrder& changes, const AddressTexts& addresses,
                                  const base::Timestamp& now, bool keep_expiries) {
  const std::string id_text = id.to_string();
  int32_t version;
  core::OrderStatus stored_status;
  core::PaymentStatus stored_payment;
  {
    auto st = conn.prepare("SELECT version, status, payment_status FROM orders WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw CommerceError(CommerceError::OrderNotFound{id});
    // A NULL version reads as 1, as read_order_row also does.
    version = read_optional_int32_at(st, 0).value_or(1);
    stored_status =
        parse_enum_column<core::OrderStatus>(read_text_column(st, "status"), kOrderLabel, "status");
    stored_payment = parse_enum_column<core::PaymentStatus>(read_text_column(st, "payment_status"),
                                                            kOrderLabel, "payment_status");
  }
  // The check gets the payment status the order will have: the new one if this update changes it,
  // else the stored one. It returns true when the change ships the order.
  if (changes.status) {
    const bool ship = core::check_order_status_change(
        stored_status, *changes.status, changes.payment_status.value_or(stored_payment));
    // The shipping pass runs before the order row is written, so a failed pass leaves the order
    // unchanged.
    if (ship) shipping_pass(conn, id_text, now, keep_expiries);
  }
  // Only the fields given join the SET list; updated_at is always set.
  std::string sql = "UPDATE orders SET updated_at = ?";
  std::vector<SqlParam> params{timestamp_param(now)};
  if (changes.status) {
    sql += ", status = ?";
    params.emplace_back(text_of(*changes.status));
  }
  if (changes.payment_status) {
    sql += ", payment_status = ?";
    params.emplace_back(text_of(*changes.payment_status));
  }
  if (changes.fulfillment_status) {
    sql += ", fulfillment_status = ?";
    params.emplace_back(text_of(*changes.fulfillment_status));
  }
  if (changes.tracking_number) {
    sql += ", tracking_number = ?";
    params.emplace_back(*changes.tracking_number);
  }
  if (changes.notes) {
    sql += ", notes = ?";
    params.emplace_back(*changes.notes);
  }
  if (addresses.shipping) {
    sql += ", shipping_address = ?";
    params.emplace_back(*addresses.shipping);
  }
  if (addresses.billing) {
    sql += ", billing_address = ?";
    params.emplace_back(*addresses.billing);
  }
  // Optimistic lock: the row is written only if its version is still the one read at the top, and
  // each write bumps it.
  sql += ", version = version + 1 WHERE id = ? AND version = ?";
  params.emplace_back(id_text);
  params.emplace_back(int64_t{version});
  execute(conn, sql, params);
  // No changed row means the version moved or the row is gone, and both are reported as a version
  // conflict.
  if (conn.changes() == 0) throw version_conflict("order", id_text, version);
  // Stock is released after the status write and inside the same transaction, so a failed release
  // also undoes the cancellation.
  if (changes.status == core::OrderStatus::kCancelled) release_order_stock(conn, id_text, now);
  // Reloaded so the result shows the stored row, including its new version.
  auto order = query_optional_order_row(conn, "SELECT * FROM orders WHERE id = ?", id_text);
  if (!order) throw CommerceError(CommerceError::OrderNotFound{id});
  order->items = load_order_items(conn, id);
  return std::move(*order);
}

// Both addresses are validated and turned into JSON before any transaction opens.
AddressTexts checked_addresses(const core::UpdateOrder& changes) {
  if (changes.shipping_address) {
    core::validate_address(*changes.shipping_address, core::fields::kOrderShippingAddress);
  }
  if (changes.billing_address) {
    core::validate_address(*changes.billing_address, core::fields::kOrderBillingAddress);
  }
  return address_texts(changes.shipping_address, changes.billing_address);
}

void delete_in_transaction(Connection& conn, const base::Uuid& id, const base::Timestamp& now) {
  const std::string id_text = id.to_string();
  // Holds and backorders are let go before the rows are removed, and items are deleted before
  // their order.
  release_order_stock(conn, id_text, now);
  execute(conn, "DELETE FROM order_items WHERE order_id = ?", {id_text});
  execute(conn, "DELETE FROM orders WHERE id = ?", {id_text});
}

// The total is re-summed from the stored line totals rather than adjusted by a difference. The
// version is bumped under the same check as in update_in_transaction.
void recalculate_order_total(Connection& conn, const base::Uuid& order_id,
                             const base::Timestamp& now) {
  const std::string id_text = order_id.to_string();
  int32_t version;
  {
    auto st = conn.prepare("SELECT version FROM orders WHERE id = ?");
    st.bind_text(1, id_text);
    if (!st.step()) throw CommerceError(CommerceError::OrderNotFound{order_id});
    version = read_optional_int32_at(st, 0).value_or(1);
  }
  const SqlParam param = id_text;
  const base::Decimal total =
      sum_decimal_query(conn, "SELECT total FROM order_items WHERE order_id = ?",
                        std::span<const SqlParam>(&param, 1), kItemLabel, "total");
  execute(conn,
          "UPDATE orders SET total_amount = ?, updated_at = ?, version = version + 1 WHERE id = ? "
          "AND version = ?",
          {decimal_param(total), timestamp_param(now), id_text, int64_t{version}});
  if (conn.changes() == 0) throw version_conflict("order", id_text, version);
}

// Returns only " AND ..." clauses and appends their parameters in placeholder order. list and
// count share it, so a count matches the unpaged list for the same filter.
std::string filter_conditions(const core::OrderFilter& f, std::vector<SqlParam>& params) {
  std::string sql;
  if (f.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*f.customer_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.emplace_back(text_of(*f.status));
  }
  if (f.payment_status) {
    sql += " AND payment_status = ?";
    params.emplace_back(text_of(*f.payment_status));
  }
  if (f.fulfillment_status) {
    sql += " AND fulfillment_status = ?";
    params.emplace_back(text_of(*f.fulfillment_status));
  }
  // Both date bounds are inclusive.
  if (f.from_date) {
    sql += " AND order_date >= ?";
    params.push_back(timestamp_param(*f.from_date));
  }
  if (f.to_date) {
    sql += " AND order_date <= ?";
    params.push_back(timestamp_param(*f.to_date));
  }
  return sql;
}

std::vector<core::Order> read_order_rows(Statement& st) {
  std::vector<core::Order> out;
  while (st.step()) out.push_back(read_order_row(st));
  return out;
}

// Items for all the orders come from one chunked load; an order with no lines keeps its empty item
// list.
void attach_items(Connection& conn, std::vector<core::Order>& orders) {
  if (orders.empty()) return;
  std::vector<base::Uuid> ids;
  ids.reserve(orders.size());
  for (const auto& o : orders) ids.push_back(o.id);
  auto items = load_items_for_orders(conn, ids);
  for (auto& o : orders) {
    auto found = items.find(o.id);
    if (found != items.end()) o.items = found->second;
  }
}

}  // namespace

// ---- Addresses -----------------------------------------------------------------------------

std::string address_to_json(const core::Address& a) {
  // Every key is written every time, in a fixed order, with null for a missing line2 or state.
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("line1");
  w.string_value(a.line1);
  w.key("line2");
  if (a.line2)
    w.string_value(*a.line2);
  else
    w.null_value();
  w.key("city");
  w.string_value(a.city);
  w.key("state");
  if (a.state)
    w.string_value(*a.state);
  else
    w.null_value();
  w.key("postal_code");
  w.string_value(a.postal_code);
  w.key("country");
  w.string_value(a.country);
  w.end_object();
  return out;
}

std::optional<core::Address> parse_address_json(const std::optional<std::string>& text,
                                                std::string_view entity, std::string_view column) {
  // NULL or empty text means no address, not an error.
  if (!text || text->empty()) return std::nullopt;
  try {
    const json::Value value = parse_json_document(*text);
    JsonRecord r(value, "Address", kAddressFields, end_position(*text));
    core::Address a;
    a.line1 = r.required_string(0);
    a.line2 = r.optional_string(1);
    a.city = r.required_string(2);
    a.state = r.optional_string(3);
    a.postal_code = r.required_string(4);
    a.country = r.required_string(5);
    return a;
  } catch (const json::ParseError& e) {
    // A parse failure is rethrown as a column error naming the entity and column.
    throw_json_column_error(*text, entity, column, e);
  }
}

// ---- Rows --------------------------------------------------------------------------------

core::Order read_order_row(const Statement& row) {
  core::Order o;
  o.shipping_address = parse_address_json(read_optional_text_column(row, "shipping_address"),
                                          kOrderLabel, "shipping_address");
  o.billing_address = parse_address_json(read_optional_text_column(row, "billing_address"),
                                         kOrderLabel, "billing_address");
  o.id = parse_uuid_text(read_text_column(row, "id"), kOrderLabel, "id");
  o.order_number = read_text_column(row, "order_number");
  o.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kOrderLabel, "customer_id");
  o.status =
      parse_enum_column<core::OrderStatus>(read_text_column(row, "status"), kOrderLabel, "status");
  o.order_date =
      parse_datetime_value(read_text_column(row, "order_date"), kOrderLabel, "order_date");
  o.total_amount =
      parse_decimal_text(read_text_column(row, "total_amount"), kOrderLabel, "total_amount");
  o.currency = read_currency_column(row);
  o.payment_status = parse_enum_column<core::PaymentStatus>(read_text_column(row, "payment_status"),
                                                            kOrderLabel, "payment_status");
  o.fulfillment_status = parse_enum_column<core::FulfillmentStatus>(
      read_text_column(row, "fulfillment_status"), kOrderLabel, "fulfillment_status");
  o.payment_method = read_optional_text_column(row, "payment_method");
  o.shipping_method = read_optional_text_column(row, "shipping_method");
  o.tracking_number = read_optional_text_column(row, "tracking_number");
  o.notes = read_optional_text_column(row, "notes");
  // The version is looked up by name, and NULL reads as 1.
  o.version = read_optional_int32_at(row, row.column_index("version")).value_or(1);
  o.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kOrderLabel, "created_at");
  o.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kOrderLabel, "updated_at");
  return o;
}

core::OrderItem read_order_item_row(const Statement& row) {
  core::OrderItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.order_id = parse_uuid_text(read_text_column(row, "order_id"), kItemLabel, "order_id");
  i.product_id = parse_uuid_text(read_text_column(row, "product_id"), kItemLabel, "product_id");
  // A NULL variant_id leaves the item without a variant.
  if (auto v = read_optional_text_column(row, "variant_id")) i.variant_id = base::Uuid::parse(*v);
  i.sku = read_text_column(row, "sku");
  i.name = read_text_column(row, "name");
  i.quantity = read_int32_column(row, "quantity");
  i.unit_price = parse_decimal_text(read_text_column(row, "unit_price"), kItemLabel, "unit_price");
  i.discount = parse_decimal_text(read_text_column(row, "discount"), kItemLabel, "discount");
  i.tax_amount = parse_decimal_text(read_text_column(row, "tax_amount"), kItemLabel, "tax_amount");
  i.total = parse_decimal_text(read_text_column(row, "total"), kItemLabel, "total");
  return i;
}

std::optional<core::Order> query_optional_order_row(Connection& conn, std::string_view sql,
                                                    const std::string& param) {
  auto st = conn.prepare(sql);
  st.bind_text(1, param);
  if (!st.step()) return std::nullopt;
  return read_order_row(st);
}

std::vector<core::OrderItem> load_order_items(Connection& conn, const base::Uuid& order_id) {
  auto st = conn.prepare(std::string(kItemColumns) + " WHERE order_id = ?");
  st.bind_text(1, order_id.to_string());
  std::vector<core::OrderItem> items;
  while (st.step()) items.push_back(read_order_item_row(st));
  return items;
}

std::unordered_map<base::Uuid, std::vector<core::OrderItem>> load_items_for_orders(
    Connection& conn, const std::vector<base::Uuid>& order_ids) {
  // Keyed by order id. An order with no lines gets no entry, which attach_items relies on.
  std::unordered_map<base::Uuid, std::vector<core::OrderItem>> map;
  map.reserve(order_ids.size());
  for (std::size_t start = 0; start < order_ids.size(); start += kItemChunk) {
    const std::size_t n = std::min(kItemChunk, order_ids.size() - start);
    std::vector<SqlParam> params;
    params.reserve(n);
    for (std::size_t i = 0; i < n; ++i) params.push_back(uuid_param(order_ids[start + i]));
    // Each chunk gets its own statement with exactly n placeholders.
    auto st = conn.prepare(std::string(kItemColumns) + " WHERE order_id IN (" +
                           sql_placeholders(n) + ")");
    st.bind_all(params);
    while (st.step()) {
      core::OrderItem item = read_order_item_row(st);
      map[item.order_id].push_back(std::move(item));
    }
  }
  return map;
}

std::optional<core::Order> find_order_by_cart_id(Connection& conn, const base::Uuid& cart_id) {
  auto order =
      query_optional_order_row(conn, "SELECT * FROM orders WHERE cart_id = ?", cart_id.to_string());
  if (order) order->items = load_order_items(conn, order->id);
  return order;
}

core::Order insert_order_in_transaction(Connection& conn, const std::optional<base::Uuid>& cart_id,
                                        bool cart_checkout, const core::CreateOrder& input,
                                        const base::Clock& clock) {
  // A cart checkout without a cart id fails before anything is built or written.
  if (cart_checkout && !cart_id) {
    throw CommerceError::validation_error("cart_id is required for cart checkout");
  }
  core::Order order;
  order.id = base::Uuid::new_v4();
  order.order_number = core::next_order_number(clock);
  order.customer_id = input.customer_id;
  order.order_date = clock.now();
  // Currency defaults to USD when the input gives none.
  order.currency = input.currency.value_or(*core::parse_currency_code("USD"));
  std::vector<base::Decimal> line_totals;
  line_totals.reserve(input.items.size());
  // All line totals are computed and summed before any write, so a decimal failure leaves nothing
  // written. line_totals[i] belongs to input.items[i].
  core::with_decimal_errors([&] {
    for (const auto& item : input.items) {
      line_totals.push_back(core::order_item_line_total(item.quantity, item.unit_price,
                                                        item.discount, item.tax_amount));
      order.total_amount += line_totals.back();
    }
  });
  order.payment_method = input.payment_method;
  order.shipping_method = input.shipping_method;
  order.notes = input.notes;
  order.shipping_address = input.shipping_address;
  order.billing_address = input.billing_address;
  order.created_at = order.order_date;
  order.updated_at = order.order_date;
  const AddressTexts addresses = address_texts(input.shipping_address, input.billing_address);
  const SqlParam now = timestamp_param(order.order_date);
  // The fourteen values shared by both inserts. Each new order is pending, with payment pending
  // and fulfillment unfulfilled.
  std::vector<SqlParam> params{uuid_param(order.id),
                               order.order_number,
                               uuid_param(order.customer_id),
                               std::string("pending"),
                               now,
                               decimal_param(order.total_amount),
                               std::string(order.currency.text()),
                               std::string("pending"),
                               std::string("unfulfilled"),
                               optional_text_param(order.payment_method),
                               optional_text_param(order.shipping_method),
                               optional_text_param(order.notes),
                               optional_text_param(addresses.shipping),
                               optional_text_param(addresses.billing)};
  if (cart_checkout) {
    params.push_back(uuid_param(*cart_id));
    params.push_back(now);
    params.push_back(now);
    execute(conn, kInsertCartOrder, params);
    // No inserted row means an order already holds this cart id. That order is returned as stored,
    // and no lines or stock are written again.
    if (conn.changes() == 0) {
      auto existing = find_order_by_cart_id(conn, *cart_id);
      if (!existing) {
        throw CommerceError::database_error("Order exists for cart_id but could not be loaded");
      }
      return std::move(*existing);
    }
  } else {
    params.push_back(now);
    params.push_back(now);
    execute(conn, kInsertOrder, params);
  }
  order.items.reserve(input.items.size());
  for (std::size_t i = 0; i < input.items.size(); ++i) {
    order.items.push_back(
        insert_item(conn, order.id, input.items[i], base::Uuid::new_v4(), line_totals[i]));
  }
  // Stock is handled after every line is written, in line order.
  for (const auto& item : order.items) apply_stock(conn, order, item, clock);
  // Returned as built in memory, not read back.
  return order;
}

// ---- Single orders ------------------------------------------------------------------------

core::Order OrderRepository::create(core::CreateOrder input) {
  // Validation happens before the write transaction opens.
  core::validate_new_order(input);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    return insert_order_in_transaction(conn, std::nullopt, false, input, *clock_);
  });
}

std::optional<core::Order> OrderRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto order =
        query_optional_order_row(*conn, "SELECT * FROM orders WHERE id = ?", id.to_string());
    if (order) order->items = load_order_items(*conn, order->id);
    return order;
  });
}

std::optional<core::Order> OrderRepository::get_by_number(const std::string& order_number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto order = query_optional_order_row(*conn, "SELECT * FROM orders WHERE order_number = ?",
                                          order_number);
    if (order) order->items = load_order_items(*conn, order->id);
    return order;
  });
}

core::Order OrderRepository::update(const base::Uuid& id, core::UpdateOrder changes) {
  const AddressTexts addresses = checked_addresses(changes);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Expired holds found while shipping are kept even though the update fails.
    return update_in_transaction(conn, id, changes, addresses, clock_->now(), true);
  });
}

std::vector<core::Order> OrderRepository::list(const core::OrderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql = "SELECT * FROM orders WHERE 1=1" + filter_conditions(filter, params);
    if (filter.cursor) {
      // A row value, so that the page starts with a seek on the listing index rather than a
      // walk past every newer order.
      sql += " AND (order_date, id) < (?, ?)";
      // The cursor pairs an order_date with an id, matching the sort keys below.
      params.emplace_back(filter.cursor->first);
      params.emplace_back(filter.cursor->second);
    }
    sql += " ORDER BY order_date DESC, id DESC";
    // With a cursor the offset is ignored, because the seek already sets where the page starts.
    append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Order> orders = read_order_rows(st);
    attach_items(*conn, orders);
    return orders;
  });
}

uint64_t OrderRepository::count(const core::OrderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<SqlParam> params;
    std::string sql = "SELECT COUNT(*) FROM orders WHERE 1=1" + filter_conditions(filter, params);
    return static_cast<uint64_t>(query_int64(*conn, sql, params));
  });
}

void OrderRepository::delete_order(const base::Uuid& id) {
  with_write_transaction(*pool_,
                         [&](Connection& conn) { delete_in_transaction(conn, id, clock_->now()); });
}

// Validation and the line total are done before the transaction. Unlike creation, an added line
// gets no stock reservation or backorder.
core::OrderItem OrderRepository::add_item(const base::Uuid& order_id, core::CreateOrderItem item) {
  core::validate_not_nil("order.id", order_id);
  core::validate_order_item_amounts(item);
  const base::Uuid item_id = base::Uuid::new_v4();
  const base::Decimal total =
      core::order_item_line_total(item.quantity, item.unit_price, item.discount, item.tax_amount);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::OrderItem written = insert_item(conn, order_id, item, item_id, total);
    recalculate_order_total(conn, order_id, clock_->now());
    return written;
  });
}

void OrderRepository::remove_item(const base::Uuid& order_id, const base::Uuid& item_id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Deleting an item that is not on the order changes nothing, but the total is still
    // recomputed.
    execute(conn, "DELETE FROM order_items WHERE id = ? AND order_id = ?",
            {uuid_param(item_id), uuid_param(order_id)});
    recalculate_order_total(conn, order_id, clock_->now());
  });
}

// ---- Batches ------------------------------------------------------------------------------

BatchResult<core::Order> OrderRepository::create_batch(std::vector<core::CreateOrder> inputs) {
  check_batch_size(inputs.size());
  // One connection serves every item; each order still commits on its own.
  PooledConnection conn = take_connection(*pool_);
  return run_per_item<core::Order>(
      inputs.size(),
      [&](std::size_t i) {
        core::validate_new_order(inputs[i]);
        return mapped([&] {
          // An item that throws before commit leaves its own transaction uncommitted, while items
          // before it stay committed.
          ImmediateTransaction tx(*conn);
          core::Order made =
              insert_order_in_transaction(*conn, std::nullopt, false, inputs[i], *clock_);
          tx.commit();
          return made;
        });
      },
      no_batch_id);
}

std::vector<core::Order> OrderRepository::create_batch_atomic(
    std::vector<core::CreateOrder> inputs) {
  return run_atomic<core::Order>(*pool_, inputs, [&](Connection& conn, const auto& input) {
    core::validate_new_order(input);
    // The same stock handling as a single creation: holds for what is there, backorders for
    // the rest.
    return insert_order_in_transaction(conn, std::nullopt, false, input, *clock_);
  });
}

BatchResult<core::Order> OrderRepository::update_batch(
    std::vector<std::pair<base::Uuid, core::UpdateOrder>> updates) {
  // Each update runs through update, in its own transaction, keeping expired holds on a shipping
  // failure.
  return run_per_item<core::Order>(
      updates.size(),
      [&](std::size_t i) { return update(updates[i].first, std::move(updates[i].second)); },
      batch_pair_id_of(updates));
}

std::vector<core::Order> OrderRepository::update_batch_atomic(
    std::vector<std::pair<base::Uuid, core::UpdateOrder>> updates) {
  return run_atomic<core::Order>(*pool_, updates, [&](Connection& conn, const auto& update) {
    // keep_expiries is false, so a shipping failure commits nothing partway through the batch.
    const AddressTexts addresses = checked_addresses(update.second);
    // Items are read inside the transaction, so a failure never follows committed updates.
    return update_in_transaction(conn, update.first, update.second, addresses, clock_->now(),
                                 false);
  });
}

BatchResult<base::Uuid> OrderRepository::delete_batch(std::vector<base::Uuid> ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        // Each delete commits on its own; a failure leaves earlier deletes in place.
        delete_order(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void OrderRepository::delete_batch_atomic(std::vector<base::Uuid> ids) {
  check_batch_size(ids.size());
  // An empty list opens no transaction.
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp now = clock_->now();
    // All holds are released before any row is deleted. Ids with no order release nothing and
    // delete nothing, without an error.
    for (const auto& id : ids) release_order_stock(conn, id.to_string(), now);
    const std::vector<SqlParam> params = id_params(ids);
    const std::string in = "(" + sql_placeholders(ids.size()) + ")";
    execute(conn, "DELETE FROM order_items WHERE order_id IN " + in, params);
    execute(conn, "DELETE FROM orders WHERE id IN " + in, params);
  });
}

// Rows come in query order, not in the order of ids, and unknown ids are left out.
std::vector<core::Order> OrderRepository::get_batch(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st =
        conn->prepare("SELECT * FROM orders WHERE id IN (" + sql_placeholders(ids.size()) + ")");
    st.bind_all(id_params(ids));
    std::vector<core::Order> orders = read_order_rows(st);
    attach_items(*conn, orders);
    return orders;
  });
}

}  // namespace veltrane::db
