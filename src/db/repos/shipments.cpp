/*
 * Stores shipments in SQLite and reads them back as Shipment records, each with its items and
 * tracking events. Every public method takes a pooled connection and runs its SQL inside `plain`,
 * which turns SQLite failures into database errors carrying SQLite's text. A shipment is read as
 * its row plus two child queries. Single loads go through `load`; lists and batches go through
 * `load_children`, which groups child rows by shipment id, 500 shipments per query. Updates and
 * status changes write with a timestamp from the injected clock and then reread the shipment
 * through `get_existing`, so callers get the stored state.
 */
#include "db/repos/shipments.h"

#include <algorithm>
#include <unordered_map>

#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
using core::Shipment;

namespace {

// Table names used in parse error messages, so a bad value points at its table and column;
// `enum_field` and the shipment readers always report under `kLabel`.
constexpr std::string_view kLabel = "shipment";
constexpr std::string_view kItemLabel = "shipment_item";
constexpr std::string_view kEventLabel = "shipment_event";
// The most shipment ids bound into one IN list by `load_children`. For example, 1,200 shipments
// take three rounds of 500, 500 and 200 ids, each round running one item query and one event
// query.
constexpr std::size_t kChunk = 500;
// The page size `list` uses when the filter gives no limit.
constexpr uint32_t kDefaultLimit = 100;

// Both column lists end at the bare `shipment_id`, so callers append either ` = ?` for one
// shipment or ` IN (...)` for many. The same lists feed `read_item_row` and `read_event_row`.
constexpr std::string_view kItemColumns =
    "SELECT id, shipment_id, order_item_id, product_id, sku, name, quantity, created_at, "
    "updated_at FROM shipment_items WHERE shipment_id";
constexpr std::string_view kEventColumns =
    "SELECT id, shipment_id, event_type, location, description, event_time, created_at "
    "FROM shipment_events WHERE shipment_id";

// Single shipment operations report SQLite's own text, unclassified.
template <class Body>
decltype(auto) plain(Body&& body) {
  // Only SqliteError is translated. A CommerceError such as not_found, thrown inside the body,
  // passes through unchanged.
  try {
    // `decltype(auto)` lets the same wrapper return a value, an optional or nothing, whatever the
    // body returns.
    return std::forward<Body>(body)();
  } catch (const SqliteError& e) {
    throw CommerceError::database_error(e.text());
  }
}

// Turns stored text into enum E. Text the parser rejects throws a database error naming the enum
// type, the table, the column, the raw text and the parser's reason, so the read fails instead of
// falling back to a default.
template <core::DomainEnum E>
E enum_field(const std::string& text, std::string_view column) {
  auto parsed = core::parse_enum<E>(text);
  if (parsed.value) return *parsed.value;
  throw CommerceError::database_error(
      invalid_column_message(core::enum_type_path<E>(), kLabel, column, text, parsed.error));
}

// Empty text is treated like NULL, so a column holding '' reads back as no value instead of
// failing decimal parsing.
std::optional<base::Decimal> optional_decimal_field(const Statement& row, std::string_view column) {
  auto text = read_optional_text_column(row, column);
  if (!text || text->empty()) return std::nullopt;
  return parse_decimal_field(*text, kLabel, column);
}

// Reads every column by name, which suits the `SELECT *` queries below. Any malformed id, enum,
// decimal or timestamp throws and aborts the whole read.
Shipment read_shipment_row(const Statement& row) {
  Shipment s;
  s.id = parse_uuid_field(read_text_column(row, "id"), kLabel, "id");
  s.shipment_number = read_text_column(row, "shipment_number");
  s.order_id = parse_uuid_field(read_text_column(row, "order_id"), kLabel, "order_id");
  s.status = enum_field<core::ShipmentStatus>(read_text_column(row, "status"), "status");
  s.carrier = enum_field<core::ShippingCarrier>(read_text_column(row, "carrier"), "carrier");
  s.shipping_method =
      enum_field<core::ShippingMethod>(read_text_column(row, "shipping_method"), "shipping_method");
  s.tracking_number = read_optional_text_column(row, "tracking_number");
  s.tracking_url = read_optional_text_column(row, "tracking_url");
  s.recipient_name = read_text_column(row, "recipient_name");
  s.recipient_email = read_optional_text_column(row, "recipient_email");
  s.recipient_phone = read_optional_text_column(row, "recipient_phone");
  s.shipping_address = read_text_column(row, "shipping_address");
  s.weight_kg = optional_decimal_field(row, "weight_kg");
  s.dimensions = read_optional_text_column(row, "dimensions");
  s.shipping_cost = optional_decimal_field(row, "shipping_cost");
  s.insurance_amount = optional_decimal_field(row, "insurance_amount");
  // Any nonzero integer reads as true.
  s.signature_required = read_integer_column(row, "signature_required") != 0;
  // Shared by the three optional timestamp columns; NULL text is handed to the parser as an empty
  // optional.
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_field(read_optional_text_column(row, column), kLabel, column);
  };
  s.shipped_at = optional_time("shipped_at");
  s.estimated_delivery = optional_time("estimated_delivery");
  s.delivered_at = optional_time("delivered_at");
  s.notes = read_optional_text_column(row, "notes");
  s.created_at = parse_datetime_field(read_text_column(row, "created_at"), kLabel, "created_at");
  s.updated_at = parse_datetime_field(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return s;
}

core::ShipmentItem read_item_row(const Statement& row) {
  core::ShipmentItem i;
  // Item rows parse ids with `parse_uuid_text` and tag failures with `kItemLabel`, unlike shipment
  // rows.
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.shipment_id = parse_uuid_text(read_text_column(row, "shipment_id"), kItemLabel, "shipment_id");
  // A NULL order_item_id or product_id stays empty; present text must parse as a UUID or the read
  // throws.
  auto optional_id = [&](std::string_view column) -> std::optional<base::Uuid> {
    auto text = read_optional_text_column(row, column);
    if (!text) return std::nullopt;
    return parse_uuid_text(*text, kItemLabel, column);
  };
  i.order_item_id = optional_id("order_item_id");
  i.product_id = optional_id("product_id");
  i.sku = read_text_column(row, "sku");
  i.name = read_text_column(row, "name");
  i.quantity = read_int32_column(row, "quantity");
  i.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kItemLabel, "created_at");
  i.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kItemLabel, "updated_at");
  return i;
}

core::ShipmentEvent read_event_row(const Statement& row) {
  core::ShipmentEvent e;
  e.id = parse_uuid_text(read_text_column(row, "id"), kEventLabel, "id");
  e.shipment_id = parse_uuid_text(read_text_column(row, "shipment_id"), kEventLabel, "shipment_id");
  e.event_type = read_text_column(row, "event_type");
  e.location = read_optional_text_column(row, "location");
  e.description = read_optional_text_column(row, "description");
  e.event_time =
      parse_datetime_value(read_text_column(row, "event_time"), kEventLabel, "event_time");
  e.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kEventLabel, "created_at");
  return e;
}

// Items of one shipment in rowid order, the same order `load_children` uses for many shipments.
std::vector<core::ShipmentItem> read_items(Connection& conn, const std::string& shipment_id) {
  // The shipment_id index yields rows in insertion order.
  auto st = conn.prepare(std::string(kItemColumns) + " = ? ORDER BY rowid");
  st.bind_text(1, shipment_id);
  std::vector<core::ShipmentItem> items;
  while (st.step()) items.push_back(read_item_row(st));
  return items;
}

std::vector<core::ShipmentEvent> read_events(Connection& conn, const std::string& shipment_id) {
  // Newest event_time first.
  auto st = conn.prepare(std::string(kEventColumns) + " = ? ORDER BY event_time DESC");
  st.bind_text(1, shipment_id);
  std::vector<core::ShipmentEvent> events;
  while (st.step()) events.push_back(read_event_row(st));
  return events;
}

// Items and events of many shipments, a chunk of shipments per query.
void load_children(Connection& conn, std::vector<Shipment>& shipments) {
  // Pointers into `shipments` stay valid because the vector is not resized below. Each child row
  // finds its parent through this map by id text.
  std::unordered_map<std::string, Shipment*> by_id;
  for (auto& s : shipments) by_id[s.id.to_string()] = &s;
  // Example: 1,200 shipments give start values 0, 500 and 1000 with n of 500, 500 and 200.
  for (std::size_t start = 0; start < shipments.size(); start += kChunk) {
    const std::size_t n = std::min(kChunk, shipments.size() - start);
    std::vector<SqlParam> ids;
    // Only this chunk's ids are bound, in the same order as the placeholders built from n.
    for (std::size_t i = start; i < start + n; ++i) ids.push_back(uuid_param(shipments[i].id));
    const std::string in = " IN (" + sql_placeholders(n) + ")";
    {
      // Scoped so the item statement is destroyed before the event statement is prepared on the
      // same connection.
      auto st = conn.prepare(std::string(kItemColumns) + in + " ORDER BY rowid");
      st.bind_all(ids);
      while (st.step()) {
        auto item = read_item_row(st);
        // `at` rather than `[]`, so a row that matches no loaded shipment throws instead of
        // yielding a null pointer.
        by_id.at(item.shipment_id.to_string())->items.push_back(std::move(item));
      }
    }
    // The whole chunk is ordered by event_time descending, so each shipment's events are appended
    // newest first.
    auto st = conn.prepare(std::string(kEventColumns) + in + " ORDER BY event_time DESC");
    st.bind_all(ids);
    while (st.step()) {
      auto event = read_event_row(st);
      by_id.at(event.shipment_id.to_string())->events.push_back(std::move(event));
    }
  }
}

// Returns nullopt only when no shipment row exists. A shipment without items or events gets empty
// vectors. All three queries run on the one connection.
std::optional<Shipment> load(Connection& conn, const std::string& id) {
  Shipment s;
  {
    // Scoped so the row statement is released before the child queries run.
    auto st = conn.prepare("SELECT * FROM shipments WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    s = read_shipment_row(st);
  }
  s.items = read_items(conn, id);
  s.events = read_events(conn, id);
  return s;
}

// Without a tracking number there is no URL. Otherwise `core::tracking_url_for` builds one for the
// carrier.
std::optional<std::string> link_for(core::ShippingCarrier carrier,
                                    const std::optional<std::string>& number) {
  if (!number) return std::nullopt;
  return core::tracking_url_for(carrier, *number);
}

// Inserts the shipment and its items on `conn` and gives the record they make.
Shipment insert_shipment(Connection& conn, const core::CreateShipment& in,
                         const base::Timestamp& now, const std::string& number) {
  // Opens no transaction itself. `create` wraps it in an ImmediateTransaction, so the shipment and
  // its items commit together or not at all.
  Shipment s;
  s.id = base::Uuid::new_v4();
  s.shipment_number = number;
  s.order_id = in.order_id;
  // Defaults: carrier kOther, method kStandard, no signature required. Status is written as
  // 'pending' directly in the SQL, whatever the input holds.
  s.carrier = in.carrier.value_or(core::ShippingCarrier::kOther);
  s.shipping_method = in.shipping_method.value_or(core::ShippingMethod::kStandard);
  s.tracking_number = in.tracking_number;
  s.tracking_url = link_for(s.carrier, in.tracking_number);
  s.recipient_name = in.recipient_name;
  s.recipient_email = in.recipient_email;
  s.recipient_phone = in.recipient_phone;
  s.shipping_address = in.shipping_address;
  s.weight_kg = in.weight_kg;
  s.dimensions = in.dimensions;
  s.shipping_cost = in.shipping_cost;
  s.insurance_amount = in.insurance_amount;
  s.signature_required = in.signature_required.value_or(false);
  s.estimated_delivery = in.estimated_delivery;
  s.notes = in.notes;
  s.created_at = now;
  s.updated_at = now;
  // One formatted string serves as created_at and updated_at for the shipment and for every item,
  // so all rows from one call share one timestamp.
  const std::string time = datetime_to_rfc3339(now);
  const std::string id = s.id.to_string();
  execute(conn,
          "INSERT INTO shipments (id, shipment_number, order_id, status, carrier, shipping_method, "
          "tracking_number, tracking_url, recipient_name, recipient_email, recipient_phone, "
          "shipping_address, weight_kg, dimensions, shipping_cost, insurance_amount, "
          "signature_required, estimated_delivery, notes, created_at, updated_at) "
          "VALUES (?, ?, ?, 'pending', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {id,
           number,
           uuid_param(in.order_id),
           enum_param(s.carrier),
           enum_param(s.shipping_method),
           optional_text_param(s.tracking_number),
           optional_text_param(s.tracking_url),
           s.recipient_name,
           optional_text_param(s.recipient_email),
           optional_text_param(s.recipient_phone),
           s.shipping_address,
           optional_decimal_param(s.weight_kg),
           optional_text_param(s.dimensions),
           optional_decimal_param(s.shipping_cost),
           optional_decimal_param(s.insurance_amount),
           bool_param(s.signature_required),
           optional_timestamp_param(s.estimated_delivery),
           optional_text_param(s.notes),
           time,
           time});
  // Each input item gets a new id. An empty items list gives a shipment with no item rows.
  for (const auto& item : in.items) {
    core::ShipmentItem i;
    i.id = base::Uuid::new_v4();
    i.shipment_id = s.id;
    i.order_item_id = item.order_item_id;
    i.product_id = item.product_id;
    i.sku = item.sku;
    i.name = item.name;
    i.quantity = item.quantity;
    i.created_at = now;
    i.updated_at = now;
    execute(conn,
            "INSERT INTO shipment_items (id, shipment_id, order_item_id, product_id, sku, name, "
            "quantity, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(i.id), id, optional_uuid_param(i.order_item_id),
             optional_uuid_param(i.product_id), i.sku, i.name, int_param(i.quantity), time, time});
    // The returned record keeps the items in input order.
    s.items.push_back(std::move(i));
  }
  return s;
}

// Resolves a key to a shipment id on its own pooled connection. When several rows match, the first
// row the query returns wins.
std::optional<base::Uuid> find_id(ConnectionPool& pool, std::string_view sql,
                                  const std::string& key) {
  // Goes back to the pool when this function returns, before the caller's `get` takes a connection
  // again.
  PooledConnection conn = take_connection(pool);
  return plain([&]() -> std::optional<base::Uuid> {
    auto st = conn->prepare(sql);
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    return parse_uuid_field(read_text_column(st, "id"), kLabel, "id");
  });
}

}  // namespace

// The shipment number and time are taken from the clock before a connection is checked out. If
// `insert_shipment` throws, `commit` is never reached.
Shipment ShipmentRepository::create(const core::CreateShipment& input) {
  const std::string number = core::shipment_number(*clock_);
  const base::Timestamp now = clock_->now();
  PooledConnection conn = take_connection(*pool_);
  return plain([&] {
    ImmediateTransaction tx(*conn);
    Shipment s = insert_shipment(*conn, input, now, number);
    tx.commit();
    return s;
  });
}

// Runs the row query and both child queries on one connection.
std::optional<Shipment> ShipmentRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return plain([&] { return load(*conn, id.to_string()); });
}

// Two steps on separate connections: first find the id, then load it. A row that disappears
// between the steps gives nullopt.
std::optional<Shipment> ShipmentRepository::get_by_number(const std::string& number) {
  auto id = find_id(*pool_, "SELECT id FROM shipments WHERE shipment_number = ?", number);
  if (!id) return std::nullopt;
  return get(*id);
}

std::optional<Shipment> ShipmentRepository::get_by_tracking_number(
    const std::string& tracking_number) {
  auto id = find_id(*pool_, "SELECT id FROM shipments WHERE tracking_number = ?", tracking_number);
  if (!id) return std::nullopt;
  return get(*id);
}

// Turns a missing shipment into not_found. Callers use it to check existence before a write and to
// return the stored row after one.
Shipment ShipmentRepository::get_existing(const base::Uuid& id) {
  auto s = get(id);
  if (!s) throw CommerceError::not_found();
  return std::move(*s);
}

// Works as read, merge, write. Each field takes the given value or keeps the stored one, and then
// the listed columns are rewritten. shipping_method, insurance_amount and signature_required are
// not in the SET list, so they keep their stored values. An unknown id throws not_found before any
// write.
Shipment ShipmentRepository::update(const base::Uuid& id, const core::UpdateShipment& in) {
  Shipment current = get_existing(id);
  const std::string time = datetime_to_rfc3339(clock_->now());
  const auto carrier = in.carrier.value_or(current.carrier);
  // Example: stored carrier kOther with number "X", and an input that sets only the carrier. The
  // URL is then rebuilt for the new carrier with the stored "X".
  const auto tracking_number = in.tracking_number ? in.tracking_number : current.tracking_number;
  // A set input wins, otherwise the stored value. An empty optional in the input therefore never
  // clears a stored field.
  auto pick = [](const auto& given, const auto& stored) { return given ? given : stored; };
  {
    // Scoped so the connection is released before `get_existing` takes its own.
    PooledConnection conn = take_connection(*pool_);
    plain([&] {
      execute(*conn,
              "UPDATE shipments SET status = ?, carrier = ?, tracking_number = ?, "
              "tracking_url = ?, recipient_name = ?, recipient_email = ?, recipient_phone = ?, "
              "shipping_address = ?, weight_kg = ?, dimensions = ?, shipping_cost = ?, "
              "estimated_delivery = ?, notes = ?, updated_at = ? WHERE id = ?",
              {enum_param(in.status.value_or(current.status)), enum_param(carrier),
               optional_text_param(tracking_number),
               optional_text_param(link_for(carrier, tracking_number)),
               in.recipient_name.value_or(current.recipient_name),
               optional_text_param(pick(in.recipient_email, current.recipient_email)),
               optional_text_param(pick(in.recipient_phone, current.recipient_phone)),
               in.shipping_address.value_or(current.shipping_address),
               optional_decimal_param(pick(in.weight_kg, current.weight_kg)),
               optional_text_param(pick(in.dimensions, current.dimensions)),
               optional_decimal_param(pick(in.shipping_cost, current.shipping_cost)),
               optional_timestamp_param(pick(in.estimated_delivery, current.estimated_delivery)),
               optional_text_param(pick(in.notes, current.notes)), time, id.to_string()});
    });
  }
  // Rereads so the caller sees the row as stored, including the new updated_at.
  return get_existing(id);
}

// Each filter appends ` AND ...` to `WHERE 1=1`, and its parameter is pushed in the same order as
// its placeholder.
std::vector<Shipment> ShipmentRepository::list(const core::ShipmentFilter& filter) {
  std::string sql = "SELECT * FROM shipments WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*filter.order_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.carrier) {
    sql += " AND carrier = ?";
    params.push_back(enum_param(*filter.carrier));
  }
  if (filter.tracking_number) {
    sql += " AND tracking_number = ?";
    params.push_back(*filter.tracking_number);
  }
  // Example: with no limit or offset this gives LIMIT 100 OFFSET 0; limit 20 with offset 40 gives
  // the third page of twenty.
  sql += " ORDER BY created_at DESC LIMIT ? OFFSET ?";
  params.push_back(int_param(filter.limit.value_or(kDefaultLimit)));
  params.push_back(int_param(filter.offset.value_or(0)));
  PooledConnection conn = take_connection(*pool_);
  return plain([&] {
    std::vector<Shipment> shipments;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) shipments.push_back(read_shipment_row(st));
    }
    // Children are loaded on the same connection after the row statement has closed.
    load_children(*conn, shipments);
    return shipments;
  });
}

// Only order_id is set, so paging falls back to `list`'s defaults.
std::vector<Shipment> ShipmentRepository::list_for_order(const base::Uuid& order_id) {
  core::ShipmentFilter filter;
  filter.order_id = order_id;
  return list(filter);
}

// Marks the shipment cancelled and keeps its items and events. An unknown id updates nothing and
// does not throw.
void ShipmentRepository::delete_shipment(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  const std::string time = datetime_to_rfc3339(clock_->now());
  plain([&] {
    execute(*conn, "UPDATE shipments SET status = 'cancelled', updated_at = ? WHERE id = ?",
            {time, id.to_string()});
  });
}

// Writes the status without checking the current one. An unknown id passes the UPDATE and then
// fails with not_found in `get_existing`.
Shipment ShipmentRepository::set_status(const base::Uuid& id, core::ShipmentStatus status) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    plain([&] {
      execute(*conn, "UPDATE shipments SET status = ?, updated_at = ? WHERE id = ?",
              {enum_param(status), time, id.to_string()});
    });
  }
  return get_existing(id);
}

// These wrappers only set the status. Unlike `ship` and `mark_delivered`, none of them touches
// shipped_at or delivered_at.
Shipment ShipmentRepository::mark_processing(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kProcessing);
}
Shipment ShipmentRepository::mark_ready_to_ship(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kReadyToShip);
}
Shipment ShipmentRepository::mark_in_transit(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kInTransit);
}
Shipment ShipmentRepository::mark_out_for_delivery(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kOutForDelivery);
}
Shipment ShipmentRepository::mark_failed(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kFailed);
}
Shipment ShipmentRepository::put_on_hold(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kOnHold);
}
// Makes the same row change as `delete_shipment` but returns the reread shipment, so an unknown id
// throws here.
Shipment ShipmentRepository::cancel(const base::Uuid& id) {
  return set_status(id, core::ShipmentStatus::kCancelled);
}

// Reads first, to get the carrier for the URL and to throw not_found for an unknown id. COALESCE
// keeps the stored number and URL when no tracking number is given. shipped_at and updated_at get
// the same time.
Shipment ShipmentRepository::ship(const base::Uuid& id,
                                  const std::optional<std::string>& tracking_number) {
  const Shipment current = get_existing(id);
  const std::string time = datetime_to_rfc3339(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    plain([&] {
      execute(*conn,
              "UPDATE shipments SET status = 'shipped', tracking_number = COALESCE(?, "
              "tracking_number), tracking_url = COALESCE(?, tracking_url), shipped_at = ?, "
              "updated_at = ? WHERE id = ?",
              {optional_text_param(tracking_number),
               optional_text_param(link_for(current.carrier, tracking_number)), time, time,
               id.to_string()});
    });
  }
  return get_existing(id);
}

// An unknown id changes nothing in the UPDATE, and `get_existing` then throws not_found.
Shipment ShipmentRepository::mark_delivered(const base::Uuid& id) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  {
    PooledConnection conn = take_connection(*pool_);
    plain([&] {
      execute(*conn,
              "UPDATE shipments SET status = 'delivered', delivered_at = ?, updated_at = ? "
              "WHERE id = ?",
              {time, time, id.to_string()});
    });
  }
  return get_existing(id);
}

// Builds the item in memory, inserts it and returns that same record without rereading. created_at
// and updated_at are equal. The shipment itself is not read here.
core::ShipmentItem ShipmentRepository::add_item(const base::Uuid& shipment_id,
                                                const core::CreateShipmentItem& in) {
  PooledConnection conn = take_connection(*pool_);
  core::ShipmentItem i;
  i.id = base::Uuid::new_v4();
  i.shipment_id = shipment_id;
  i.order_item_id = in.order_item_id;
  i.product_id = in.product_id;
  i.sku = in.sku;
  i.name = in.name;
  i.quantity = in.quantity;
  i.created_at = clock_->now();
  i.updated_at = i.created_at;
  const std::string time = datetime_to_rfc3339(i.created_at);
  plain([&] {
    execute(*conn,
            "INSERT INTO shipment_items (id, shipment_id, order_item_id, product_id, sku, name, "
            "quantity, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(i.id), uuid_param(shipment_id), optional_uuid_param(i.order_item_id),
             optional_uuid_param(i.product_id), i.sku, i.name, int_param(i.quantity), time, time});
  });
  return i;
}

// Deleting an id that matches no row is not an error.
void ShipmentRepository::remove_item(const base::Uuid& item_id) {
  PooledConnection conn = take_connection(*pool_);
  plain([&] { execute(*conn, "DELETE FROM shipment_items WHERE id = ?", {item_id.to_string()}); });
}

std::vector<core::ShipmentItem> ShipmentRepository::get_items(const base::Uuid& shipment_id) {
  PooledConnection conn = take_connection(*pool_);
  return plain([&] { return read_items(*conn, shipment_id.to_string()); });
}

core::ShipmentEvent ShipmentRepository::add_event(const base::Uuid& shipment_id,
                                                  const core::CreateShipmentEvent& in) {
  PooledConnection conn = take_connection(*pool_);
  core::ShipmentEvent e;
  e.id = base::Uuid::new_v4();
  e.shipment_id = shipment_id;
  e.event_type = in.event_type;
  e.location = in.location;
  e.description = in.description;
  e.created_at = clock_->now();
  // Without its own time, an event takes the moment it is recorded, and `read_events` sorts it by
  // that time.
  e.event_time = in.event_time.value_or(e.created_at);
  plain([&] {
    execute(*conn,
            "INSERT INTO shipment_events (id, shipment_id, event_type, location, description, "
            "event_time, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(e.id), uuid_param(shipment_id), e.event_type,
             optional_text_param(e.location), optional_text_param(e.description),
             timestamp_param(e.event_time), timestamp_param(e.created_at)});
  });
  return e;
}

std::vector<core::ShipmentEvent> ShipmentRepository::get_events(const base::Uuid& shipment_id) {
  PooledConnection conn = take_connection(*pool_);
  return plain([&] { return read_events(*conn, shipment_id.to_string()); });
}

// Uses the order_id, status and carrier filters with no LIMIT or OFFSET. tracking_number plays no
// part in the count.
int64_t ShipmentRepository::count(const core::ShipmentFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM shipments WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*filter.order_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.carrier) {
    sql += " AND carrier = ?";
    params.push_back(enum_param(*filter.carrier));
  }
  PooledConnection conn = take_connection(*pool_);
  return plain([&] { return query_int64(*conn, sql, params); });
}

// Each input goes through `create` with its own connection and transaction. A failing input
// therefore does not undo inputs that already committed.
BatchResult<Shipment> ShipmentRepository::create_batch(
    const std::vector<core::CreateShipment>& inputs) {
  return run_per_item<Shipment>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<Shipment> ShipmentRepository::create_batch_atomic(
    const std::vector<core::CreateShipment>& inputs) {
  // Each input draws its own shipment number and time from the clock. Every insert runs on the
  // connection that `run_atomic` provides.
  return run_atomic<Shipment>(*pool_, inputs, [&](Connection& conn, const auto& in) {
    const std::string number = core::shipment_number(*clock_);
    return insert_shipment(conn, in, clock_->now(), number);
  });
}

// Each pair is updated on its own through `update`. The shipment id text labels each entry of the
// result.
BatchResult<Shipment> ShipmentRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdateShipment>>& inputs) {
  return run_per_item<Shipment>(
      inputs.size(), [&](std::size_t i) { return update(inputs[i].first, inputs[i].second); },
      [&](std::size_t i) -> std::optional<std::string> { return inputs[i].first.to_string(); });
}

std::vector<Shipment> ShipmentRepository::update_batch_atomic(
    const std::vector<std::pair<base::Uuid, core::UpdateShipment>>& inputs) {
  // Uses merge rules like `update`, on the connection `run_atomic` gives: read the row, let given
  // fields override stored ones, then build one UPDATE. Unlike `update`, status, shipping_cost,
  // estimated_delivery and notes are written only when given. A missing id throws not_found from
  // inside the batch.
  const auto ids = run_atomic<base::Uuid>(*pool_, inputs, [&](Connection& conn, const auto& pair) {
    const auto& [id, in] = pair;
    const std::string id_text = id.to_string();
    const std::string time = datetime_to_rfc3339(clock_->now());
    // Value-initialized here, then overwritten from the row before any use.
    core::ShippingCarrier carrier{};
    std::optional<std::string> tracking_number, email, phone, weight, dimensions;
    std::string name, address;
    {
      auto st = conn.prepare(
          "SELECT carrier, tracking_number, recipient_name, recipient_email, recipient_phone, "
          "shipping_address, weight_kg, dimensions FROM shipments WHERE id = ?");
      st.bind_text(1, id_text);
      if (!st.step()) throw CommerceError::not_found();
      carrier = enum_field<core::ShippingCarrier>(read_text_column(st, "carrier"), "carrier");
      // The carrier is settled before the URL is built, so the link uses the new carrier with the
      // merged tracking number.
      if (in.carrier) carrier = *in.carrier;
      tracking_number = read_optional_text_column(st, "tracking_number");
      name = read_text_column(st, "recipient_name");
      email = read_optional_text_column(st, "recipient_email");
      phone = read_optional_text_column(st, "recipient_phone");
      address = read_text_column(st, "shipping_address");
      weight = read_optional_text_column(st, "weight_kg");
      dimensions = read_optional_text_column(st, "dimensions");
    }
    if (in.tracking_number) tracking_number = in.tracking_number;
    // Weight is bound as text: stored text is rebound unchanged, and a given decimal is formatted
    // with `to_string`.
    if (in.weight_kg) weight = in.weight_kg->to_string();
    std::string sql = "UPDATE shipments SET updated_at = ?";
    // updated_at comes first, so each optional SET part can start with a comma.
    std::vector<SqlParam> params{time};
    if (in.status) {
      sql += ", status = ?";
      params.push_back(enum_param(*in.status));
    }
    sql +=
        ", carrier = ?, tracking_number = ?, tracking_url = ?, recipient_name = ?, "
        "recipient_email = ?, recipient_phone = ?, shipping_address = ?, weight_kg = ?, "
        "dimensions = ?";
    params.push_back(enum_param(carrier));
    params.push_back(optional_text_param(tracking_number));
    params.push_back(optional_text_param(link_for(carrier, tracking_number)));
    params.push_back(in.recipient_name.value_or(name));
    params.push_back(optional_text_param(in.recipient_email ? in.recipient_email : email));
    params.push_back(optional_text_param(in.recipient_phone ? in.recipient_phone : phone));
    params.push_back(in.shipping_address.value_or(address));
    params.push_back(optional_text_param(weight));
    params.push_back(optional_text_param(in.dimensions ? in.dimensions : dimensions));
    if (in.shipping_cost) {
      sql += ", shipping_cost = ?";
      params.push_back(decimal_param(*in.shipping_cost));
    }
    if (in.estimated_delivery) {
      sql += ", estimated_delivery = ?";
      params.push_back(timestamp_param(*in.estimated_delivery));
    }
    if (in.notes) {
      sql += ", notes = ?";
      params.push_back(*in.notes);
    }
    // The id is bound last, to match the final placeholder after all the conditional SET parts.
    sql += " WHERE id = ?";
    params.push_back(id_text);
    execute(conn, sql, params);
    return id;
  });
  // Rereads each id with `get`, one connection checkout per id. An id whose reread finds nothing
  // is left out of the result.
  std::vector<Shipment> out;
  for (const auto& id : ids) {
    if (auto s = get(id)) out.push_back(std::move(*s));
  }
  return out;
}

BatchResult<base::Uuid> ShipmentRepository::delete_batch(const std::vector<base::Uuid>& ids) {
  // Each id is cancelled on its own through `delete_shipment` and is also its success value.
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        delete_shipment(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

// Unlike `delete_shipment`, this removes the shipments' events and items, then marks each shipment
// cancelled. All of it runs in one `with_immediate_transaction` call.
void ShipmentRepository::delete_batch_atomic(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  // Returns after the size check and before any connection is taken or timestamp is written.
  if (ids.empty()) return;
  const std::string time = datetime_to_rfc3339(clock_->now());
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const auto params = id_params(ids);
    const std::string in = " IN (" + sql_placeholders(ids.size()) + ")";
    execute(conn, "DELETE FROM shipment_events WHERE shipment_id" + in, params);
    execute(conn, "DELETE FROM shipment_items WHERE shipment_id" + in, params);
    // One UPDATE per id with a shared timestamp, so every shipment cancelled in the batch gets the
    // same updated_at.
    for (const auto& id : ids) {
      execute(conn, "UPDATE shipments SET status = 'cancelled', updated_at = ? WHERE id = ?",
              {time, id.to_string()});
    }
  });
}

// Reads the rows through `select_by_ids`. An empty result skips the child queries; otherwise
// `load_children` attaches items and events on a second connection.
std::vector<Shipment> ShipmentRepository::get_batch(const std::vector<base::Uuid>& ids) {
  auto shipments = select_by_ids(*pool_, "shipments", ids, read_shipment_row);
  if (shipments.empty()) return shipments;
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { load_children(*conn, shipments); });
  return shipments;
}

}  // namespace veltrane::db
