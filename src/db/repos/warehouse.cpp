/*
 * Persists warehouses, zones, locations, per-location stock rows, stock movements and cycle
 * counts, and maps their rows to the core models. A stock row is addressed by location, sku and a
 * lot key that is '' when there is no lot. adjust_inventory, move_inventory and
 * complete_cycle_count each change stock rows and insert movement rows in one write transaction,
 * dating both with a single clock reading. Cycle counts go from draft to in_progress and then to
 * completed or cancelled; counts are recorded on lines while in progress, and completion turns
 * each nonzero variance into a stock adjustment. Simple reads and writes borrow a pooled
 * connection through with_connection.
 */
#include "db/repos/warehouse.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/json_columns.h"
#include "db/json_records.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;
namespace json = base::json;

namespace {

// Record names handed to the parse helpers, one for each table read here.
constexpr std::string_view kWarehouseLabel = "warehouse";
constexpr std::string_view kZoneLabel = "warehouse_zone";
constexpr std::string_view kLocationLabel = "location";
constexpr std::string_view kStockLabel = "location_inventory";
constexpr std::string_view kMovementLabel = "inventory_movement";
constexpr std::string_view kCountLabel = "cycle_count";
constexpr std::string_view kCountLineLabel = "cycle_count_line";

// Field names in position order. parse_address reads them by index 0 to 6, so this order must
// match its indexes and the keys written by warehouse_address_to_json.
constexpr std::array<std::string_view, 7> kAddressFields = {
    "street1", "street2", "city", "state", "postal_code", "country", "phone"};

// Statements on one stock row, addressed by location, sku and lot key ('' without a lot).
constexpr std::string_view kStockQuantities =
    "SELECT quantity_on_hand, quantity_reserved FROM location_inventory "
    "WHERE location_id = ?1 AND sku = ?2 AND COALESCE(lot_id, '') = ?3";
// Same row key as kStockQuantities, for callers that need only on-hand.
constexpr std::string_view kStockOnHand =
    "SELECT quantity_on_hand FROM location_inventory "
    "WHERE location_id = ?1 AND sku = ?2 AND COALESCE(lot_id, '') = ?3";
// Writes on-hand and updated_at only, so reserved is never changed. The bind order is on-hand,
// time, location, sku and lot key.
constexpr std::string_view kStockUpdate =
    "UPDATE location_inventory SET quantity_on_hand = ?1, updated_at = ?2 "
    "WHERE location_id = ?3 AND sku = ?4 AND COALESCE(lot_id, '') = ?5";
// New rows start with reserved '0' and store the lot key as given, so a row without a lot holds ''
// rather than NULL; the COALESCE in the lookups matches either.
constexpr std::string_view kStockInsert =
    "INSERT INTO location_inventory (location_id, sku, lot_id, quantity_on_hand, "
    "quantity_reserved, updated_at) VALUES (?1, ?2, ?3, ?4, '0', ?5)";
// A movement with only a destination, whose quantity may be negative. adjust_inventory and
// complete_cycle_count record their signed changes with it.
constexpr std::string_view kSignedMovementInsert =
    "INSERT INTO inventory_movements (id, movement_type, to_location_id, sku, lot_id, quantity, "
    "reference_type, reference_id, reason, performed_by, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Gives '' for no lot. Stock rows and cycle count lines store this same key, so rows without a lot
// match on ''.
std::string lot_key(const std::optional<base::Uuid>& lot) {
  return lot ? lot->to_string() : std::string();
}

// Only an exact 1 reads as true; 0, 2 or any other integer reads as false.
bool flag(const Statement& row, std::string_view column) {
  return read_integer_column(row, column) == 1;
}

base::Decimal stock_field(std::string_view text, std::string_view column) {
  return parse_decimal_field(text, kStockLabel, column);
}

// Borrows one pooled connection for the whole body and passes the body's result through mapped
// with its type unchanged. No transaction is opened here.
template <class Body>
decltype(auto) with_connection(ConnectionPool& pool, Body&& body) {
  PooledConnection conn = take_connection(pool);
  return mapped([&]() -> decltype(auto) { return body(*conn); });
}

// On-hand and reserved of one stock row, or none; a failing read is an error, never "no row".
struct StockQuantities {
  base::Decimal on_hand;
  base::Decimal reserved;
};
// Binds location, sku and lot key to ?1 to ?3. It returns nullopt only when no row exists, while
// an unparsable quantity throws.
std::optional<StockQuantities> stock_quantities(Connection& conn, std::int32_t location,
                                                const std::string& sku, const std::string& key) {
  auto st = conn.prepare(kStockQuantities);
  st.bind_all(std::initializer_list<SqlParam>{int_param(location), sku, key});
  if (!st.step()) return std::nullopt;
  StockQuantities q;
  q.on_hand = stock_field(read_text_column(st, "quantity_on_hand"), "quantity_on_hand");
  q.reserved = stock_field(read_text_column(st, "quantity_reserved"), "quantity_reserved");
  return q;
}

std::optional<base::Decimal> stock_on_hand(Connection& conn, std::int32_t location,
                                           const std::string& sku, const std::string& key) {
  auto st = conn.prepare(kStockOnHand);
  st.bind_all(std::initializer_list<SqlParam>{int_param(location), sku, key});
  if (!st.step()) return std::nullopt;
  return stock_field(read_text_column(st, "quantity_on_hand"), "quantity_on_hand");
}

// Callers pass in exists whether a read in the same transaction found the row. Passing true for a
// missing row makes the UPDATE match nothing, and a new row always starts with reserved '0'.
void write_stock(Connection& conn, std::int32_t location, const std::string& sku,
                 const std::string& key, const base::Decimal& on_hand, const std::string& time,
                 bool exists) {
  if (exists) {
    execute(conn, kStockUpdate, {decimal_param(on_hand), time, int_param(location), sku, key});
  } else {
    execute(conn, kStockInsert, {int_param(location), sku, key, decimal_param(on_hand), time});
  }
}

// Decimal overflow in either helper comes out as the error that with_decimal_errors raises.
base::Decimal add(const base::Decimal& a, const base::Decimal& b) {
  return core::with_decimal_errors([&] { return a + b; });
}
base::Decimal sub(const base::Decimal& a, const base::Decimal& b) {
  return core::with_decimal_errors([&] { return a - b; });
}

// Reads the address JSON by kAddressFields index. street2 and phone may be absent, and the other
// five are required. A JSON parse error is rethrown as a column error that names address_json.
core::WarehouseAddress parse_address(std::string_view text) {
  try {
    const json::Value value = parse_json_document(text);
    JsonRecord r(value, "WarehouseAddress", kAddressFields, end_position(text));
    core::WarehouseAddress a;
    a.street1 = r.required_string(0);
    a.street2 = r.optional_string(1);
    a.city = r.required_string(2);
    a.state = r.required_string(3);
    a.postal_code = r.required_string(4);
    a.country = r.required_string(5);
    a.phone = r.optional_string(6);
    return a;
  } catch (const json::ParseError& e) {
    throw_json_column_error(text, kWarehouseLabel, "address_json", e);
  }
}

// The code of a new location: the given one, else its address parts; nothing when it has
// neither, and then the code is drawn (random_location_code).
std::optional<std::string> location_code(const core::CreateLocation& input) {
  // A given code wins even when address parts are also set.
  if (input.code) return *input.code;
  // Parts are joined in this fixed order, whatever order the input was built in.
  const std::optional<std::string>* parts[] = {&input.zone, &input.aisle, &input.rack,
                                               &input.level, &input.bin};
  std::string code;
  bool any = false;
  // Missing parts are skipped without leaving an empty segment: zone "A", rack "03" and bin "7"
  // with no aisle or level give "A-03-7". A present but empty part still counts, so zone "" alone
  // gives "".
  for (const auto* part : parts) {
    if (!*part) continue;
    if (any) code += '-';
    code += **part;
    any = true;
  }
  // nullopt only when all five parts are absent.
  if (any) return code;
  return std::nullopt;
}

std::string random_location_code() {
  // "LOC-" plus the first 8 characters of a new uuid's text, upper-cased; an id text starting
  // 9b1c04ef gives LOC-9B1C04EF.
  return "LOC-" + base::to_upper(base::Uuid::new_v4().to_string().substr(0, 8));
}

// Adds one "AND" clause and one parameter for each filter field that is set, in matching order, to
// SQL that already ends in a WHERE clause. list_locations and count_locations share it, so a count
// matches the list it pages.
void append_location_conditions(std::string& sql, std::vector<SqlParam>& params,
                                const core::LocationFilter& f) {
  if (f.warehouse_id) {
    sql += " AND warehouse_id = ?";
    params.push_back(int_param(*f.warehouse_id));
  }
  if (f.location_type) {
    sql += " AND location_type = ?";
    params.push_back(std::string(core::enum_text(*f.location_type)));
  }
  if (f.zone) {
    sql += " AND zone = ?";
    params.push_back(*f.zone);
  }
  if (f.aisle) {
    sql += " AND aisle = ?";
    params.push_back(*f.aisle);
  }
  if (f.is_pickable) {
    sql += " AND is_pickable = ?";
    params.push_back(bool_param(*f.is_pickable));
  }
  if (f.is_receivable) {
    sql += " AND is_receivable = ?";
    params.push_back(bool_param(*f.is_receivable));
  }
  if (f.is_active) {
    sql += " AND is_active = ?";
    params.push_back(bool_param(*f.is_active));
  }
}

// Same pattern as the location conditions, shared by list_warehouses and count_warehouses.
void append_warehouse_conditions(std::string& sql, std::vector<SqlParam>& params,
                                 const core::WarehouseFilter& f) {
  if (f.warehouse_type) {
    sql += " AND warehouse_type = ?";
    params.push_back(std::string(core::enum_text(*f.warehouse_type)));
  }
  if (f.is_active) {
    sql += " AND is_active = ?";
    params.push_back(bool_param(*f.is_active));
  }
}

// The movement filter's conditions after "WHERE 1=1". A warehouse matches a movement whose
// source or destination lies in it; the subqueries keep both location indexes usable.
void append_movement_conditions(std::string& sql, std::vector<SqlParam>& params,
                                const core::StockMovementFilter& f) {
  if (f.warehouse_id) {
    sql +=
        " AND (m.from_location_id IN (SELECT id FROM locations WHERE warehouse_id = ?)"
        " OR m.to_location_id IN (SELECT id FROM locations WHERE warehouse_id = ?))";
    // The warehouse id is bound twice, once for each subquery placeholder.
    params.push_back(int_param(*f.warehouse_id));
    params.push_back(int_param(*f.warehouse_id));
  }
  // A location matches a movement on either side, source or destination.
  if (f.location_id) {
    sql += " AND (m.from_location_id = ? OR m.to_location_id = ?)";
    params.push_back(int_param(*f.location_id));
    params.push_back(int_param(*f.location_id));
  }
  if (f.sku) {
    sql += " AND m.sku = ?";
    params.push_back(*f.sku);
  }
  if (f.lot_id) {
    sql += " AND m.lot_id = ?";
    params.push_back(uuid_param(*f.lot_id));
  }
  if (f.movement_type) {
    sql += " AND m.movement_type = ?";
    params.push_back(std::string(core::enum_text(*f.movement_type)));
  }
  // Both time bounds are inclusive.
  if (f.created_from) {
    sql += " AND m.created_at >= ?";
    params.push_back(timestamp_param(*f.created_from));
  }
  if (f.created_to) {
    sql += " AND m.created_at <= ?";
    params.push_back(timestamp_param(*f.created_to));
  }
}

// Collects every row the statement returns. Single-row lookups also use it and then take the first
// element.
template <class T, class Read>
std::vector<T> query_rows(Connection& conn, std::string_view sql,
                          const std::vector<SqlParam>& params, Read&& read) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  std::vector<T> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// ---- Cycle counts ----

core::CycleCount read_cycle_count_row(const Statement& row) {
  core::CycleCount c;
  c.id = parse_uuid_text(read_text_column(row, "id"), kCountLabel, "id");
  c.warehouse_id = read_int32_column(row, "warehouse_id");
  // location_id is nullable; a count without one can still complete when all its variances are
  // zero.
  c.location_id = read_optional_int32_at(row, row.column_index("location_id"));
  c.status = parse_enum_column<core::CycleCountStatus>(read_text_column(row, "status"),
                                                       kCountLabel, "status");
  c.scheduled_date = parse_optional_datetime_value(read_optional_text_column(row, "scheduled_date"),
                                                   kCountLabel, "scheduled_date");
  c.counted_by = read_optional_text_column(row, "counted_by");
  c.created_at = parse_datetime_value(read_text_column(row, "created_at"), kCountLabel,
      "created_at");
  c.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kCountLabel,
      "updated_at");
  c.completed_at = parse_optional_datetime_value(read_optional_text_column(row, "completed_at"),
                                                 kCountLabel, "completed_at");
  return c;
}

// Lines store the lot key, so an empty lot_id means no lot; any other text must parse as a uuid.
core::CycleCountLine read_cycle_count_line_row(const Statement& row) {
  core::CycleCountLine l;
  const std::string lot = read_text_column(row, "lot_id");
  if (!lot.empty()) l.lot_id = parse_uuid_text(lot, kCountLineLabel, "lot_id");
  l.id = parse_uuid_text(read_text_column(row, "id"), kCountLineLabel, "id");
  l.cycle_count_id =
      parse_uuid_text(read_text_column(row, "cycle_count_id"), kCountLineLabel, "cycle_count_id");
  l.sku = read_text_column(row, "sku");
  l.expected_quantity = parse_decimal_text(read_text_column(row, "expected_quantity"),
                                           kCountLineLabel, "expected_quantity");
  // counted_quantity and variance stay null until counts are recorded.
  l.counted_quantity = parse_optional_decimal_text(
      read_optional_text_column(row, "counted_quantity"), kCountLineLabel, "counted_quantity");
  l.variance = parse_optional_decimal_text(read_optional_text_column(row, "variance"),
                                           kCountLineLabel, "variance");
  return l;
}

// Lines are ordered by sku and then lot key, so a line without a lot ('') comes before lotted
// lines of the same sku.
std::optional<core::CycleCount> load_cycle_count(Connection& conn, const std::string& id) {
  core::CycleCount count;
  {
    auto st = conn.prepare("SELECT * FROM cycle_counts WHERE id = ?1");
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    count = read_cycle_count_row(st);
  }
  count.lines = query_rows<core::CycleCountLine>(
      conn, "SELECT * FROM cycle_count_lines WHERE cycle_count_id = ?1 ORDER BY sku, lot_id", {id},
      read_cycle_count_line_row);
  return count;
}

// Used to read a count back after writing it on the same connection. An absent row here is
// reported as a database error with the caller's message, not as not_found.
core::CycleCount reload_cycle_count(Connection& conn, const std::string& id,
                                    std::string_view missing) {
  auto count = load_cycle_count(conn, id);
  if (!count) throw CommerceError::database_error(std::string(missing));
  return std::move(*count);
}

std::string status_text(core::CycleCountStatus s) {
  return std::string(core::enum_text(s));
}

// The only allowed moves are draft to in_progress or cancelled, and in_progress to completed or
// cancelled. Completed and cancelled are final.
bool allowed(core::CycleCountStatus from, core::CycleCountStatus to) {
  using S = core::CycleCountStatus;
  switch (from) {
    case S::kDraft:
      return to == S::kInProgress || to == S::kCancelled;
    case S::kInProgress:
      return to == S::kCompleted || to == S::kCancelled;
    default:
      return false;
  }
}

}  // namespace

// ---- Row readers and writers ------------------------------------------------------------------

std::string warehouse_address_to_json(const core::WarehouseAddress& a) {
  // Writes all seven keys in kAddressFields order. Absent optional fields are written as JSON null
  // rather than left out, which is what parse_address reads back.
  std::string out;
  json::Writer w(out);
  auto optional = [&](const std::optional<std::string>& v) {
    if (v)
      w.string_value(*v);
    else
      w.null_value();
  };
  w.begin_object();
  w.key("street1");
  w.string_value(a.street1);
  w.key("street2");
  optional(a.street2);
  w.key("city");
  w.string_value(a.city);
  w.key("state");
  w.string_value(a.state);
  w.key("postal_code");
  w.string_value(a.postal_code);
  w.key("country");
  w.string_value(a.country);
  w.key("phone");
  optional(a.phone);
  w.end_object();
  return out;
}

core::Warehouse read_warehouse_row(const Statement& row) {
  core::Warehouse w;
  w.id = read_int32_column(row, "id");
  w.code = read_text_column(row, "code");
  w.name = read_text_column(row, "name");
  w.warehouse_type = parse_enum_column<core::WarehouseType>(read_text_column(row, "warehouse_type"),
                                                            kWarehouseLabel, "warehouse_type");
  // Malformed address JSON throws a column error rather than leaving the address empty.
  w.address = parse_address(read_text_column(row, "address_json"));
  w.timezone = read_optional_text_column(row, "timezone");
  w.is_active = flag(row, "is_active");
  w.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kWarehouseLabel, "created_at");
  w.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kWarehouseLabel, "updated_at");
  return w;
}

core::WarehouseZone read_warehouse_zone_row(const Statement& row) {
  core::WarehouseZone z;
  z.id = read_int32_column(row, "id");
  z.warehouse_id = read_int32_column(row, "warehouse_id");
  z.code = read_text_column(row, "code");
  z.name = read_text_column(row, "name");
  z.description = read_optional_text_column(row, "description");
  z.is_active = flag(row, "is_active");
  z.created_at = parse_datetime_value(read_text_column(row, "created_at"), kZoneLabel,
      "created_at");
  return z;
}

core::Location read_location_row(const Statement& row) {
  core::Location l;
  l.id = read_int32_column(row, "id");
  l.warehouse_id = read_int32_column(row, "warehouse_id");
  l.code = read_text_column(row, "code");
  l.location_type = parse_enum_column<core::LocationType>(read_text_column(row, "location_type"),
                                                          kLocationLabel, "location_type");
  l.zone = read_optional_text_column(row, "zone");
  l.aisle = read_optional_text_column(row, "aisle");
  l.rack = read_optional_text_column(row, "rack");
  l.level = read_optional_text_column(row, "level");
  l.bin = read_optional_text_column(row, "bin");
  auto capacity = [&](std::string_view column) {
    return parse_optional_decimal_text(read_optional_text_column(row, column), kLocationLabel,
                                       column);
  };
  l.max_weight_kg = capacity("max_weight_kg");
  l.max_volume_m3 = capacity("max_volume_m3");
  l.current_weight_kg = capacity("current_weight_kg");
  l.current_volume_m3 = capacity("current_volume_m3");
  l.is_pickable = flag(row, "is_pickable");
  l.is_receivable = flag(row, "is_receivable");
  l.is_active = flag(row, "is_active");
  l.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kLocationLabel, "created_at");
  l.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kLocationLabel, "updated_at");
  return l;
}

core::LocationInventory read_location_inventory_row(const Statement& row) {
  core::LocationInventory s;
  s.quantity_on_hand = parse_decimal_text(read_text_column(row, "quantity_on_hand"), kStockLabel,
                                          "quantity_on_hand");
  s.quantity_reserved = parse_decimal_text(read_text_column(row, "quantity_reserved"), kStockLabel,
                                           "quantity_reserved");
  s.location_id = read_int32_column(row, "location_id");
  s.sku = read_text_column(row, "sku");
  auto lot = read_optional_text_column(row, "lot_id");
  // A stored '' lot key is read as no lot.
  if (lot && lot->empty()) lot.reset();
  s.lot_id = parse_optional_uuid_text(lot, kStockLabel, "lot_id");
  s.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kStockLabel, "updated_at");
  // Available is derived, not stored: 10 on hand with 4 reserved gives 6.
  s.quantity_available = sub(s.quantity_on_hand, s.quantity_reserved);
  return s;
}

core::StockMovement read_stock_movement_row(const Statement& row) {
  // Empty text in a uuid column is treated the same as NULL.
  auto optional_uuid = [&](std::string_view column) {
    auto text = read_optional_text_column(row, column);
    if (text && text->empty()) text.reset();
    return parse_optional_uuid_text(text, kMovementLabel, column);
  };
  core::StockMovement m;
  m.id = parse_uuid_text(read_text_column(row, "id"), kMovementLabel, "id");
  const std::string type = read_text_column(row, "movement_type");
  // The movement type is parsed by hand so that the conversion error carries the enum parser's own
  // message, with index 0 and a Text type.
  auto parsed = core::parse_enum<core::MovementType>(type);
  if (!parsed.value) {
    throw SqliteError::conversion(
        0, StoredType::Text,
        invalid_column_message(core::enum_type_path<core::MovementType>(), kMovementLabel,
                               "movement_type", type, "Validation error: " + parsed.error));
  }
  m.movement_type = *parsed.value;
  m.from_location_id = read_optional_int32_at(row, row.column_index("from_location_id"));
  m.to_location_id = read_optional_int32_at(row, row.column_index("to_location_id"));
  m.sku = read_text_column(row, "sku");
  m.lot_id = optional_uuid("lot_id");
  m.quantity = parse_decimal_text(read_text_column(row, "quantity"), kMovementLabel, "quantity");
  m.reference_type = read_optional_text_column(row, "reference_type");
  m.reference_id = optional_uuid("reference_id");
  m.reason = read_optional_text_column(row, "reason");
  m.performed_by = read_optional_text_column(row, "performed_by");
  m.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kMovementLabel, "created_at");
  return m;
}

// ---- Warehouses -------------------------------------------------------------------------------

core::Warehouse WarehouseRepository::create_warehouse(const core::CreateWarehouse& input) {
  // Inserts with no transaction and builds the result from the input and the new rowid rather than
  // reading the row back.
  PooledConnection conn = take_connection(*pool_);
  const base::Timestamp now = clock_->now();
  const std::string time = datetime_to_rfc3339(now);
  const std::string address = warehouse_address_to_json(input.address);
  return mapped([&] {
    execute(*conn,
            "INSERT INTO warehouses (code, name, warehouse_type, address_json, timezone, "
            "is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?6)",
            {input.code, input.name, std::string(core::enum_text(input.warehouse_type)), address,
             optional_text_param(input.timezone), time});
    core::Warehouse w;
    // The rowid must fit in 32 bits, or checked_int32 rejects it.
    w.id = checked_int32(conn->last_insert_rowid(), 0);
    w.code = input.code;
    w.name = input.name;
    w.warehouse_type = input.warehouse_type;
    w.address = input.address;
    w.timezone = input.timezone;
    w.is_active = true;
    w.created_at = now;
    w.updated_at = now;
    return w;
  });
}

std::optional<core::Warehouse> WarehouseRepository::get_warehouse(std::int32_t id) {
  return with_connection(*pool_, [&](Connection& conn) -> std::optional<core::Warehouse> {
    auto rows = query_rows<core::Warehouse>(conn, "SELECT * FROM warehouses WHERE id = ?1",
                                            {int_param(id)}, read_warehouse_row);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  });
}

std::optional<core::Warehouse> WarehouseRepository::get_warehouse_by_code(std::string_view code) {
  return with_connection(*pool_, [&](Connection& conn) -> std::optional<core::Warehouse> {
    auto rows = query_rows<core::Warehouse>(conn, "SELECT * FROM warehouses WHERE code = ?1",
                                            {std::string(code)}, read_warehouse_row);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  });
}

core::Warehouse WarehouseRepository::update_warehouse(std::int32_t id,
                                                      const core::UpdateWarehouse& input) {
  // Reads the current row, overlays only the fields that are set in the input and writes every
  // updatable column back. code is never changed here.
  return with_connection(*pool_, [&](Connection& conn) {
    auto rows = query_rows<core::Warehouse>(conn, "SELECT * FROM warehouses WHERE id = ?1",
                                            {int_param(id)}, read_warehouse_row);
    if (rows.empty()) throw CommerceError::not_found();
    core::Warehouse w = std::move(rows.front());
    if (input.name) w.name = *input.name;
    if (input.warehouse_type) w.warehouse_type = *input.warehouse_type;
    if (input.address) w.address = *input.address;
    if (input.timezone) w.timezone = *input.timezone;
    if (input.is_active) w.is_active = *input.is_active;
    // The returned model carries the same updated_at that is written.
    w.updated_at = clock_->now();
    execute(conn,
            "UPDATE warehouses SET name = ?1, warehouse_type = ?2, address_json = ?3, timezone = "
            "?4, is_active = ?5, updated_at = ?6 WHERE id = ?7",
            {w.name, std::string(core::enum_text(w.warehouse_type)),
             warehouse_address_to_json(w.address), optional_text_param(w.timezone),
             bool_param(w.is_active), timestamp_param(w.updated_at), int_param(id)});
    return w;
  });
}

std::vector<core::Warehouse> WarehouseRepository::list_warehouses(
    const core::WarehouseFilter& filter) {
  std::string sql = "SELECT * FROM warehouses WHERE 1=1";
  std::vector<SqlParam> params;
  append_warehouse_conditions(sql, params, filter);
  // Ordered by name before paging.
  sql += " ORDER BY name";
  append_limit_offset(sql, filter.limit, filter.offset);
  return with_connection(*pool_, [&](Connection& conn) {
    return query_rows<core::Warehouse>(conn, sql, params, read_warehouse_row);
  });
}

void WarehouseRepository::delete_warehouse(std::int32_t id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Refuses while any location references the warehouse; the count and the delete run in one
    // write transaction, and the check counts locations only.
    if (query_int64(conn, "SELECT COUNT(*) FROM locations WHERE warehouse_id = ?1",
                    {int_param(id)}) > 0) {
      throw CommerceError::validation_error("Cannot delete warehouse with existing locations");
    }
    execute(conn, "DELETE FROM warehouses WHERE id = ?1", {int_param(id)});
  });
}

std::int64_t WarehouseRepository::count_warehouses(const core::WarehouseFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM warehouses WHERE 1=1";
  std::vector<SqlParam> params;
  append_warehouse_conditions(sql, params, filter);
  // Same conditions as list_warehouses, without ordering or paging.
  return with_connection(*pool_, [&](Connection& conn) { return query_int64(conn, sql, params); });
}

// ---- Zones ------------------------------------------------------------------------------------

core::WarehouseZone WarehouseRepository::create_zone(const core::CreateWarehouseZone& input) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  // The insert and the rowid read share one borrowed connection; the read-back through get_zone
  // borrows another.
  const std::int32_t id = with_connection(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO warehouse_zones (warehouse_id, code, name, description, is_active, "
            "created_at) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
            {int_param(input.warehouse_id), input.code, input.name,
             optional_text_param(input.description), time});
    return checked_int32(conn.last_insert_rowid(), 0);
  });
  auto zone = get_zone(id);
  // A zone that cannot be read back right after insertion is reported as a database error.
  if (!zone) throw CommerceError::database_error("Failed to retrieve created zone");
  return std::move(*zone);
}

std::optional<core::WarehouseZone> WarehouseRepository::get_zone(std::int32_t id) {
  return with_connection(*pool_, [&](Connection& conn) -> std::optional<core::WarehouseZone> {
    auto rows = query_rows<core::WarehouseZone>(conn, "SELECT * FROM warehouse_zones WHERE id = ?1",
                                                {int_param(id)}, read_warehouse_zone_row);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  });
}

std::vector<core::WarehouseZone> WarehouseRepository::list_zones(std::int32_t warehouse_id) {
  return with_connection(*pool_, [&](Connection& conn) {
    // Ordered by code.
    return query_rows<core::WarehouseZone>(
        conn, "SELECT * FROM warehouse_zones WHERE warehouse_id = ?1 ORDER BY code",
        {int_param(warehouse_id)}, read_warehouse_zone_row);
  });
}

core::WarehouseZone WarehouseRepository::update_zone(std::int32_t id,
                                                     const core::UpdateWarehouseZone& input) {
  // Read, overlay, write and re-read each borrow their own connection.
  auto zone = get_zone(id);
  if (!zone) throw CommerceError::not_found();
  if (input.name) zone->name = *input.name;
  if (input.description) zone->description = *input.description;
  if (input.is_active) zone->is_active = *input.is_active;
  with_connection(*pool_, [&](Connection& conn) {
    execute(conn,
            "UPDATE warehouse_zones SET name = ?1, description = ?2, is_active = ?3 WHERE id = ?4",
            {zone->name, optional_text_param(zone->description), bool_param(zone->is_active),
             int_param(id)});
  });
  auto updated = get_zone(id);
  if (!updated) throw CommerceError::database_error("Failed to retrieve updated zone");
  return std::move(*updated);
}

void WarehouseRepository::delete_zone(std::int32_t id) {
  // No checks are made; deleting an id that does not exist changes nothing and does not fail.
  with_connection(*pool_, [&](Connection& conn) {
    execute(conn, "DELETE FROM warehouse_zones WHERE id = ?1", {int_param(id)});
  });
}

// ---- Locations --------------------------------------------------------------------------------

core::Location WarehouseRepository::create_location(const core::CreateLocation& input) {
  const std::int32_t id = with_connection(*pool_, [&](Connection& conn) {
    const std::string time = datetime_to_rfc3339(clock_->now());
    // insert_numbered gets the columns named as the key, the given or composed code (or none),
    // random_location_code as the generator, and the insert that binds the chosen code.
    insert_numbered(
        "locations.warehouse_id, locations.code", location_code(input),
        [&] { return random_location_code(); },
        [&](const std::string& number) {
          execute(
              conn,
              "INSERT INTO locations (warehouse_id, code, location_type, zone, aisle, rack, level, "
              "bin, max_weight_kg, max_volume_m3, is_pickable, is_receivable, is_active, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
              "1, ?13, ?13)",
              {int_param(input.warehouse_id), number,
               std::string(core::enum_text(input.location_type)), optional_text_param(input.zone),
               optional_text_param(input.aisle), optional_text_param(input.rack),
               optional_text_param(input.level), optional_text_param(input.bin),
               optional_decimal_param(input.max_weight_kg),
               optional_decimal_param(input.max_volume_m3),
               bool_param(input.is_pickable.value_or(true)),
               bool_param(input.is_receivable.value_or(true)), time});
        });
    // Read on the same connection right after insert_numbered, so it is the new location's rowid.
    return checked_int32(conn.last_insert_rowid(), 0);
  });
  auto location = get_location(id);
  if (!location) throw CommerceError::database_error("Failed to retrieve created location");
  return std::move(*location);
}

std::optional<core::Location> WarehouseRepository::get_location(std::int32_t id) {
  return with_connection(*pool_, [&](Connection& conn) -> std::optional<core::Location> {
    auto rows = query_rows<core::Location>(conn, "SELECT * FROM locations WHERE id = ?1",
                                           {int_param(id)}, read_location_row);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  });
}

std::optional<core::Location> WarehouseRepository::get_location_by_code(std::int32_t warehouse_id,
                                                                         std::string_view code) {
  return with_connection(*pool_, [&](Connection& conn) -> std::optional<core::Location> {
    // Codes are looked up within one warehouse.
    auto rows = query_rows<core::Location>(
        conn, "SELECT * FROM locations WHERE warehouse_id = ?1 AND code = ?2",
        {int_param(warehouse_id), std::string(code)}, read_location_row);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  });
}

core::Location WarehouseRepository::update_location(std::int32_t id,
                                                    const core::UpdateLocation& input) {
  auto l = get_location(id);
  if (!l) throw CommerceError::not_found();
  if (input.location_type) l->location_type = *input.location_type;
  if (input.zone) l->zone = *input.zone;
  if (input.aisle) l->aisle = *input.aisle;
  if (input.rack) l->rack = *input.rack;
  if (input.level) l->level = *input.level;
  if (input.bin) l->bin = *input.bin;
  if (input.max_weight_kg) l->max_weight_kg = *input.max_weight_kg;
  if (input.max_volume_m3) l->max_volume_m3 = *input.max_volume_m3;
  if (input.is_pickable) l->is_pickable = *input.is_pickable;
  if (input.is_receivable) l->is_receivable = *input.is_receivable;
  if (input.is_active) l->is_active = *input.is_active;
  with_connection(*pool_, [&](Connection& conn) {
    // Writes every field that update_location can change; code, warehouse, current weight and
    // volume, and updated_at are not part of this UPDATE.
    execute(conn,
            "UPDATE locations SET location_type = ?1, zone = ?2, aisle = ?3, rack = ?4, level = "
            "?5, bin = ?6, max_weight_kg = ?7, max_volume_m3 = ?8, is_pickable = ?9, "
            "is_receivable = ?10, is_active = ?11 WHERE id = ?12",
            {std::string(core::enum_text(l->location_type)), optional_text_param(l->zone),
             optional_text_param(l->aisle), optional_text_param(l->rack),
             optional_text_param(l->level), optional_text_param(l->bin),
             optional_decimal_param(l->max_weight_kg), optional_decimal_param(l->max_volume_m3),
             bool_param(l->is_pickable), bool_param(l->is_receivable), bool_param(l->is_active),
             int_param(id)});
  });
  auto updated = get_location(id);
  if (!updated) throw CommerceError::database_error("Failed to retrieve updated location");
  return std::move(*updated);
}

std::vector<core::Location> WarehouseRepository::list_locations(
    const core::LocationFilter& filter) {
  std::string sql = "SELECT * FROM locations WHERE 1=1";
  std::vector<SqlParam> params;
  append_location_conditions(sql, params, filter);
  // Ordered by code before paging.
  sql += " ORDER BY code";
  append_limit_offset(sql, filter.limit, filter.offset);
  return with_connection(*pool_, [&](Connection& conn) {
    return query_rows<core::Location>(conn, sql, params, read_location_row);
  });
}

void WarehouseRepository::delete_location(std::int32_t id) {
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Every stock row of the location is checked, and any positive on-hand blocks the delete. Rows
    // at zero, and reserved quantities, do not block it.
    auto st = conn.prepare(
        "SELECT quantity_on_hand FROM location_inventory WHERE location_id = ?1");
    st.bind_int64(1, id);
    while (st.step()) {
      if (stock_field(read_text_column(st, "quantity_on_hand"), "quantity_on_hand") >
          base::Decimal()) {
        throw CommerceError::validation_error("Cannot delete location with inventory");
      }
    }
    execute(conn, "DELETE FROM locations WHERE id = ?1", {int_param(id)});
  });
}

std::int64_t WarehouseRepository::count_locations(const core::LocationFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM locations WHERE 1=1";
  std::vector<SqlParam> params;
  append_location_conditions(sql, params, filter);
  return with_connection(*pool_, [&](Connection& conn) { return query_int64(conn, sql, params); });
}

std::vector<core::Location> WarehouseRepository::list_locations_for_warehouse(
    std::int32_t warehouse_id) {
  core::LocationFilter filter;
  filter.warehouse_id = warehouse_id;
  return list_locations(filter);
}

std::vector<core::Location> WarehouseRepository::list_receiving_locations(
    std::int32_t warehouse_id) {
  core::LocationFilter filter;
  filter.warehouse_id = warehouse_id;
  filter.is_receivable = true;
  filter.is_active = true;
  return list_locations(filter);
}

std::vector<core::Location> WarehouseRepository::find_pickable_locations(std::int32_t warehouse_id,
                                                                         std::string_view sku) {
  return with_connection(*pool_, [&](Connection& conn) {
    // The stock columns are aliased so that read_location_row, which reads by name, sees only the
    // location columns it expects.
    auto st = conn.prepare(
        "SELECT l.*, li.quantity_on_hand AS li_on_hand, li.quantity_reserved AS li_reserved "
        "FROM locations l JOIN location_inventory li ON l.id = li.location_id "
        "WHERE l.warehouse_id = ?1 AND l.is_pickable = 1 AND l.is_active = 1 AND li.sku = ?2 "
        "ORDER BY l.code");
    st.bind_all(std::initializer_list<SqlParam>{int_param(warehouse_id), std::string(sku)});
    std::vector<core::Location> out;
    while (st.step()) {
      const auto on_hand = parse_decimal_field(read_text_column(st, "li_on_hand"), kStockLabel,
                                               "quantity_on_hand");
      const auto reserved = parse_decimal_field(read_text_column(st, "li_reserved"), kStockLabel,
                                                "quantity_reserved");
      // Kept only when on-hand strictly exceeds reserved, so 5 on hand with 5 reserved is dropped.
      // A location with several lot rows for the sku is tested per row and can appear once for
      // each row that qualifies.
      if (on_hand > reserved) out.push_back(read_location_row(st));
    }
    return out;
  });
}

// ---- Stock and movements ----------------------------------------------------------------------

namespace {

std::vector<core::LocationInventory> in_stock(std::vector<core::LocationInventory> rows) {
  // Drops rows whose on-hand is zero or less, such as source rows left at zero after a move.
  std::erase_if(rows, [](const auto& r) { return !(r.quantity_on_hand > base::Decimal()); });
  return rows;
}

}  // namespace

std::vector<core::LocationInventory> WarehouseRepository::get_location_inventory(
    std::int32_t location_id) {
  return with_connection(*pool_, [&](Connection& conn) {
    return in_stock(query_rows<core::LocationInventory>(
        conn, "SELECT * FROM location_inventory WHERE location_id = ?1", {int_param(location_id)},
        read_location_inventory_row));
  });
}

std::vector<core::LocationInventory> WarehouseRepository::get_sku_inventory(
    std::int32_t warehouse_id, std::string_view sku) {
  return with_connection(*pool_, [&](Connection& conn) {
    // Ordered by location code, then filtered to rows that still hold stock.
    return in_stock(query_rows<core::LocationInventory>(
        conn,
        "SELECT li.* FROM location_inventory li JOIN locations l ON li.location_id = l.id "
        "WHERE l.warehouse_id = ?1 AND li.sku = ?2 ORDER BY l.code",
        {int_param(warehouse_id), std::string(sku)}, read_location_inventory_row));
  });
}

core::LocationInventory WarehouseRepository::adjust_inventory(
    const core::AdjustLocationInventory& input) {
  // input.quantity is a signed change, not a new balance.
  const std::string key = lot_key(input.lot_id);
  const std::string movement_id = base::Uuid::new_v4().to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: movements are dated in the order stock moved.
    const base::Timestamp now = clock_->now();
    const std::string time = datetime_to_rfc3339(now);
    // The result is built from the computed values rather than read back; reserved stays at the
    // model's default when a new row is created.
    core::LocationInventory result;
    const auto stored = stock_quantities(conn, input.location_id, input.sku, key);
    if (stored) {
      // An existing row adds the change: 3 stored plus -5 gives -2, which is refused.
      result.quantity_on_hand = add(stored->on_hand, input.quantity);
      if (result.quantity_on_hand.is_negative()) {
        throw CommerceError::validation_error("Adjustment would result in negative inventory");
      }
      result.quantity_reserved = stored->reserved;
    } else {
      // Without a row the change becomes the whole on-hand, so only a non-negative change can
      // create one.
      if (input.quantity.is_negative()) {
        throw CommerceError::validation_error("Cannot create negative inventory");
      }
      result.quantity_on_hand = input.quantity;
    }
    write_stock(conn, input.location_id, input.sku, key, result.quantity_on_hand, time,
                stored.has_value());
    // The movement records the signed change, not the resulting balance. A zero change is accepted
    // and still recorded.
    execute(conn, kSignedMovementInsert,
            {movement_id, std::string("adjustment"), int_param(input.location_id), input.sku,
             optional_uuid_param(input.lot_id), decimal_param(input.quantity),
             optional_text_param(input.reference_type), optional_uuid_param(input.reference_id),
             input.reason, optional_text_param(input.performed_by), time});
    result.location_id = input.location_id;
    result.sku = input.sku;
    result.lot_id = input.lot_id;
    result.quantity_available = sub(result.quantity_on_hand, result.quantity_reserved);
    result.updated_at = now;
    return result;
  });
}

core::StockMovement WarehouseRepository::move_inventory(const core::MoveInventory& input) {
  // A move of zero or less would create stock at the source.
  if (!(input.quantity > base::Decimal())) {
    throw CommerceError::validation_error("Move quantity must be positive");
  }
  const std::string key = lot_key(input.lot_id);
  const base::Uuid movement_id = base::Uuid::new_v4();
  // The transaction returns its clock reading so the movement built after commit carries the same
  // instant that was stored.
  const base::Timestamp now = with_write_transaction(*pool_, [&](Connection& conn) {
    const base::Timestamp at = clock_->now();
    const std::string time = datetime_to_rfc3339(at);
    const auto source = stock_quantities(conn, input.from_location_id, input.sku, key);
    // The source must already have a stock row for this sku and lot.
    if (!source) throw CommerceError::not_found();
    // Only unreserved stock can move: with 10 on hand and 4 reserved, a move of 7 is refused
    // because only 6 is available.
    const base::Decimal available = sub(source->on_hand, source->reserved);
    if (input.quantity > available) {
      throw CommerceError::validation_error("Insufficient available quantity. Requested: " +
                                            input.quantity.to_string() +
                                            ", Available: " + available.to_string());
    }
    // The source keeps its row and its reserved amount even when its on-hand drops to zero.
    write_stock(conn, input.from_location_id, input.sku, key, sub(source->on_hand, input.quantity),
                time, true);
    // The destination is read after the source is written. When source and destination are the
    // same location, the read sees the reduced value and adds it back, so on-hand ends unchanged
    // and a transfer is still recorded.
    const auto destination = stock_on_hand(conn, input.to_location_id, input.sku, key);
    write_stock(conn, input.to_location_id, input.sku, key,
                destination ? add(*destination, input.quantity) : input.quantity, time,
                destination.has_value());
    // A transfer records both locations and leaves the reference columns empty.
    execute(conn,
            "INSERT INTO inventory_movements (id, movement_type, from_location_id, "
            "to_location_id, sku, lot_id, quantity, reason, performed_by, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            {uuid_param(movement_id), std::string("transfer"), int_param(input.from_location_id),
             int_param(input.to_location_id), input.sku, optional_uuid_param(input.lot_id),
             decimal_param(input.quantity), optional_text_param(input.reason),
             optional_text_param(input.performed_by), time});
    return at;
  });
  // Built from the input rather than read back; reference fields stay unset.
  core::StockMovement m;
  m.id = movement_id;
  m.movement_type = core::MovementType::kTransfer;
  m.from_location_id = input.from_location_id;
  m.to_location_id = input.to_location_id;
  m.sku = input.sku;
  m.lot_id = input.lot_id;
  m.quantity = input.quantity;
  m.reason = input.reason;
  m.performed_by = input.performed_by;
  m.created_at = now;
  return m;
}

std::vector<core::LocationInventory> WarehouseRepository::list_location_inventory(
    const core::LocationInventoryFilter& filter) {
  std::string sql = "SELECT li.* FROM location_inventory li";
  // The locations join is added only when a warehouse filter needs it.
  if (filter.warehouse_id) sql += " JOIN locations l ON li.location_id = l.id";
  sql += " WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.location_id) {
    sql += " AND li.location_id = ?";
    params.push_back(int_param(*filter.location_id));
  }
  if (filter.warehouse_id) {
    sql += " AND l.warehouse_id = ?";
    params.push_back(int_param(*filter.warehouse_id));
  }
  if (filter.sku) {
    sql += " AND li.sku = ?";
    params.push_back(*filter.sku);
  }
  // The lot filter compares the stored lot text directly.
  if (filter.lot_id) {
    sql += " AND li.lot_id = ?";
    params.push_back(uuid_param(*filter.lot_id));
  }
  const bool stock_only = filter.in_stock_only.value_or(false);
  // With in_stock_only, zero rows are removed after the query, so paging cannot go to SQL; every
  // matching row is fetched and paged in memory below.
  if (!stock_only) append_limit_offset(sql, filter.limit, filter.offset);
  auto rows = with_connection(*pool_, [&](Connection& conn) {
    return query_rows<core::LocationInventory>(conn, sql, params, read_location_inventory_row);
  });
  if (!stock_only) return rows;
  rows = in_stock(std::move(rows));
  // The offset is clamped to the filtered size: offset 2 and limit 3 over 4 remaining rows skips 2
  // and returns the last 2.
  const std::size_t skip = std::min<std::size_t>(filter.offset.value_or(0), rows.size());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(skip));
  if (filter.limit && rows.size() > *filter.limit) rows.resize(*filter.limit);
  return rows;
}

std::vector<core::StockMovement> WarehouseRepository::list_movements(
    const core::StockMovementFilter& filter) {
  std::string sql;
  std::vector<SqlParam> params;
  if (filter.location_id) {
    // The movements out of the location, then those into it from elsewhere: two index walks in
    // time order, merged, so a page stops after its rows instead of sorting all of the
    // location's movements.
    core::StockMovementFilter others = filter;
    others.location_id.reset();
    std::string conditions;
    std::vector<SqlParam> others_params;
    // The other conditions are built once and appended to both halves of the union, so their
    // parameters are pushed twice.
    append_movement_conditions(conditions, others_params, others);
    const SqlParam location = int_param(*filter.location_id);
    // The second half uses IS NOT so that a movement from and to this same location appears only
    // once, while movements with a NULL source, such as adjustments, still match.
    sql = "SELECT m.* FROM inventory_movements m WHERE m.from_location_id = ?" + conditions +
          " UNION ALL SELECT m.* FROM inventory_movements m WHERE m.to_location_id = ? AND "
          "m.from_location_id IS NOT ?" +
          conditions + " ORDER BY created_at DESC";
    // Parameter order follows the placeholders: location, other conditions, location twice, other
    // conditions again.
    params.push_back(location);
    params.insert(params.end(), others_params.begin(), others_params.end());
    params.push_back(location);
    params.push_back(location);
    params.insert(params.end(), others_params.begin(), others_params.end());
  } else {
    sql = "SELECT m.* FROM inventory_movements m WHERE 1=1";
    append_movement_conditions(sql, params, filter);
    sql += " ORDER BY m.created_at DESC";
  }
  // Limit and offset apply to the whole ordered union.
  append_limit_offset(sql, filter.limit, filter.offset);
  return with_connection(*pool_, [&](Connection& conn) {
    return query_rows<core::StockMovement>(conn, sql, params, read_stock_movement_row);
  });
}

std::int64_t WarehouseRepository::count_movements(const core::StockMovementFilter& filter) {
  // The OR form used for a location here matches the same rows as the union in list_movements, so
  // the count fits its pages.
  std::string sql = "SELECT COUNT(*) FROM inventory_movements m WHERE 1=1";
  std::vector<SqlParam> params;
  append_movement_conditions(sql, params, filter);
  return with_connection(*pool_, [&](Connection& conn) { return query_int64(conn, sql, params); });
}

BatchResult<core::Location> WarehouseRepository::create_locations_batch(
    const std::vector<core::CreateLocation>& inputs) {
  BatchResult<core::Location> result;
  // Each input is created on its own, with no shared transaction. A CommerceError is recorded with
  // the input's index and the loop goes on; any other exception ends the batch and keeps the
  // locations already created.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_location(inputs[i]));
    } catch (const CommerceError& e) {
      result.add_failure(e, i);
    }
  }
  return result;
}

std::vector<core::Location> WarehouseRepository::get_locations_batch(
    const std::vector<std::int32_t>& ids) {
  std::vector<core::Location> out;
  // Missing ids are skipped silently; the output follows the order of ids, and repeated ids
  // repeat.
  for (std::int32_t id : ids) {
    if (auto l = get_location(id)) out.push_back(std::move(*l));
  }
  return out;
}

// ---- Cycle counts -----------------------------------------------------------------------------

core::CycleCount WarehouseRepository::create_cycle_count(const core::CreateCycleCount& input) {
  // Every check runs before any write; line errors name the zero-based line index.
  if (input.warehouse_id < 1) {
    throw CommerceError::validation_error("cycle count warehouse_id must be positive");
  }
  if (input.lines.empty()) {
    throw CommerceError::validation_error("cycle count requires at least one line");
  }
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const auto& line = input.lines[i];
    // Blank means empty after trimming, but the sku is stored untrimmed.
    if (base::trim_white_space(line.sku).empty()) {
      throw CommerceError::validation_error("cycle count line " + std::to_string(i) +
                                            " has an empty sku");
    }
    if (line.expected_quantity.is_negative()) {
      throw CommerceError::validation_error("cycle count line " + std::to_string(i) +
                                            " has a negative expected_quantity");
    }
  }
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // New counts always start as 'draft', and ?7 fills both timestamps.
    execute(conn,
            "INSERT INTO cycle_counts (id, warehouse_id, location_id, status, scheduled_date, "
            "counted_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
            {id, int_param(input.warehouse_id), optional_int_param(input.location_id),
             std::string("draft"), optional_timestamp_param(input.scheduled_date),
             optional_text_param(input.counted_by), time});
    // Lots are stored as their lot key, '' when absent, which is what the line reader and the
    // update in record_counts expect. Duplicate sku and lot pairs are not checked.
    for (const auto& line : input.lines) {
      execute(conn,
              "INSERT INTO cycle_count_lines (id, cycle_count_id, sku, lot_id, expected_quantity) "
              "VALUES (?1, ?2, ?3, ?4, ?5)",
              {uuid_param(base::Uuid::new_v4()), id, line.sku, lot_key(line.lot_id),
               decimal_param(line.expected_quantity)});
    }
    return reload_cycle_count(conn, id, "Failed to retrieve created cycle count");
  });
}

std::optional<core::CycleCount> WarehouseRepository::get_cycle_count(const base::Uuid& id) {
  return with_connection(*pool_,
                         [&](Connection& conn) { return load_cycle_count(conn, id.to_string()); });
}

std::vector<core::CycleCount> WarehouseRepository::list_cycle_counts(
    const core::CycleCountFilter& filter) {
  std::string sql = "SELECT * FROM cycle_counts WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.warehouse_id) {
    sql += " AND warehouse_id = ?";
    params.push_back(int_param(*filter.warehouse_id));
  }
  if (filter.location_id) {
    sql += " AND location_id = ?";
    params.push_back(int_param(*filter.location_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(status_text(*filter.status));
  }
  // A keyset cursor returns only rows that sort strictly after the cursor's (created_at, id) pair
  // in descending order; the offset is ignored whenever a cursor is given.
  if (filter.cursor) {
    sql += " AND (created_at, id) < (?, ?)";
    params.push_back(filter.cursor->first);
    params.push_back(filter.cursor->second);
  }
  sql += " ORDER BY created_at DESC, id DESC";
  append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
  return with_connection(*pool_, [&](Connection& conn) {
    auto counts = query_rows<core::CycleCount>(conn, sql, params, read_cycle_count_row);
    // Lines are fetched in chunks of at most 500 count ids, in the same way as vendor return
    // items.
    constexpr std::size_t kChunk = 500;
    std::unordered_map<std::string, std::vector<core::CycleCountLine>> lines;
    for (std::size_t start = 0; start < counts.size(); start += kChunk) {
      const std::size_t n = std::min(kChunk, counts.size() - start);
      std::vector<SqlParam> ids;
      for (std::size_t i = start; i < start + n; ++i) ids.push_back(uuid_param(counts[i].id));
      auto st = conn.prepare("SELECT * FROM cycle_count_lines WHERE cycle_count_id IN (" +
                             sql_placeholders(n) + ") ORDER BY sku, lot_id");
      st.bind_all(ids);
      while (st.step()) {
        auto line = read_cycle_count_line_row(st);
        // Grouped by the text of the count id; each group keeps the sku-then-lot order of the
        // query.
        lines[line.cycle_count_id.to_string()].push_back(std::move(line));
      }
    }
    for (auto& c : counts) {
      auto it = lines.find(c.id.to_string());
      if (it != lines.end()) c.lines = std::move(it->second);
    }
    return counts;
  });
}

core::CycleCount WarehouseRepository::transition(const base::Uuid& id,
                                                 core::CycleCountStatus target) {
  const std::string id_text = id.to_string();
  // The load, the check and the update run on one borrowed connection, outside a write
  // transaction.
  return with_connection(*pool_, [&](Connection& conn) {
    auto count = load_cycle_count(conn, id_text);
    if (!count) throw CommerceError::not_found();
    if (!allowed(count->status, target)) {
      throw CommerceError::validation_error("cannot transition cycle count from " +
                                            status_text(count->status) + " to " +
                                            status_text(target));
    }
    // ?3 is always bound to 0 here, so this path leaves completed_at unchanged;
    // complete_cycle_count sets it itself.
    execute(conn,
            "UPDATE cycle_counts SET status = ?1, updated_at = ?2, completed_at = CASE WHEN ?3 "
            "THEN ?2 ELSE completed_at END WHERE id = ?4",
            {status_text(target), datetime_to_rfc3339(clock_->now()), int_param(0), id_text});
    return reload_cycle_count(conn, id_text, "Failed to retrieve updated cycle count");
  });
}

core::CycleCount WarehouseRepository::start_cycle_count(const base::Uuid& id) {
  // Allowed only from draft.
  return transition(id, core::CycleCountStatus::kInProgress);
}

core::CycleCount WarehouseRepository::cancel_cycle_count(const base::Uuid& id) {
  // Allowed from draft or in_progress.
  return transition(id, core::CycleCountStatus::kCancelled);
}

core::CycleCount WarehouseRepository::record_counts(
    const base::Uuid& id, const std::vector<core::RecordCycleCountLineInput>& entries) {
  // Every entry is checked before the database is touched.
  for (const auto& e : entries) {
    if (base::trim_white_space(e.sku).empty()) {
      throw CommerceError::validation_error("recorded count has an empty sku");
    }
    if (e.counted_quantity.is_negative()) {
      throw CommerceError::validation_error("counted_quantity cannot be negative");
    }
  }
  const std::string id_text = id.to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    auto count = load_cycle_count(conn, id_text);
    if (!count) throw CommerceError::not_found();
    if (count->status != core::CycleCountStatus::kInProgress) {
      throw CommerceError::validation_error(
          "counts can only be recorded on an in_progress cycle count (status: " +
          status_text(count->status) + ")");
    }
    for (const auto& e : entries) {
      // Lines are matched on exact sku and lot, so a sku that differs in surrounding spaces finds
      // no line.
      const auto line = std::find_if(count->lines.begin(), count->lines.end(), [&](const auto& l) {
        return l.sku == e.sku && l.lot_id == e.lot_id;
      });
      const std::string key = lot_key(e.lot_id);
      // An entry without a line throws and ends the call inside the transaction.
      if (line == count->lines.end()) {
        throw CommerceError::validation_error("cycle count has no line for sku " + e.sku +
                                              " (lot: " + key + ")");
      }
      // Variance is counted minus expected: 8 counted against 10 expected gives -2.
      const base::Decimal variance = sub(e.counted_quantity, line->expected_quantity);
      // Keyed by count, sku and lot key. If the same sku and lot appear twice in entries, the
      // later entry's values remain.
      execute(conn,
              "UPDATE cycle_count_lines SET counted_quantity = ?1, variance = ?2 "
              "WHERE cycle_count_id = ?3 AND sku = ?4 AND lot_id = ?5",
              {decimal_param(e.counted_quantity), decimal_param(variance), id_text, e.sku, key});
    }
    // The header's updated_at marks every recording, even when entries is empty.
    execute(conn, "UPDATE cycle_counts SET updated_at = ?1 WHERE id = ?2", {time, id_text});
    return reload_cycle_count(conn, id_text, "Failed to retrieve updated cycle count");
  });
}

core::CycleCount WarehouseRepository::complete_cycle_count(
    const base::Uuid& id, const std::function<void(const core::CycleCount&)>& before_commit) {
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    auto count = load_cycle_count(conn, id_text);
    if (!count) throw CommerceError::not_found();
    if (count->status != core::CycleCountStatus::kInProgress) {
      throw CommerceError::validation_error("cannot complete cycle count in status " +
                                            status_text(count->status));
    }
    // The clock is read after the status check, inside the write transaction, and dates every
    // stock row and movement written here.
    const std::string time = datetime_to_rfc3339(clock_->now());
    for (const auto& line : count->lines) {
      // Completion needs a recorded count on every line.
      if (!line.counted_quantity) {
        throw CommerceError::validation_error("cycle count line for sku " + line.sku +
                                              " has no recorded count");
      }
      // Variance is recomputed from the stored counts and written again, rather than taken from
      // the stored variance.
      const base::Decimal variance = sub(*line.counted_quantity, line.expected_quantity);
      execute(conn, "UPDATE cycle_count_lines SET variance = ?1 WHERE id = ?2",
              {decimal_param(variance), uuid_param(line.id)});
      if (variance.is_zero()) continue;
      // A location is needed only once some variance is nonzero; a count without a location
      // completes when every line matches.
      if (!count->location_id) {
        throw CommerceError::validation_error(
            "cycle count has no location_id; cannot apply variance adjustments");
      }
      const std::int32_t location = *count->location_id;
      const std::string key = lot_key(line.lot_id);
      const auto on_hand = stock_on_hand(conn, location, line.sku, key);
      // A missing stock row takes the variance as its on-hand: +3 creates a row with 3, while -2
      // gives -2 and is refused.
      const base::Decimal updated = on_hand ? add(*on_hand, variance) : variance;
      if (updated.is_negative()) {
        throw CommerceError::validation_error("cycle count adjustment for sku " + line.sku +
                                              " would result in negative inventory");
      }
      write_stock(conn, location, line.sku, key, updated, time, on_hand.has_value());
      // The movement's quantity is the signed variance, referenced by type 'cycle_count' and the
      // count's id.
      execute(conn, kSignedMovementInsert,
              {uuid_param(base::Uuid::new_v4()), std::string("cycle_count"), int_param(location),
               line.sku, optional_uuid_param(line.lot_id), decimal_param(variance),
               std::string("cycle_count"), id_text, std::string("Cycle count variance"),
               optional_text_param(count->counted_by), time});
    }
    // completed_at and updated_at share the same instant.
    execute(conn,
            "UPDATE cycle_counts SET status = ?1, updated_at = ?2, completed_at = ?2 WHERE id = ?3",
            {std::string("completed"), time, id_text});
    core::CycleCount done =
        reload_cycle_count(conn, id_text, "Failed to retrieve completed cycle count");
    // The callback receives the reloaded count as the last step of the transaction body, after all
    // writes.
    if (before_commit) before_commit(done);
    return done;
  });
}

}  // namespace veltrane::db
