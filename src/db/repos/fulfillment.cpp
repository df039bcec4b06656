/*
 * Stores warehouse fulfillment records in SQL tables: waves with their linked orders, pick tasks,
 * pack tasks with cartons and carton items, and ship tasks. Each method takes a connection from
 * the pool, runs prepared statements with positional parameters, and turns rows into models
 * through the read_*_row functions, which parse text columns into ids, decimals, timestamps and
 * enums. Most writes are one statement followed by a read-back on a newly taken connection, where
 * a missing row becomes a DatabaseError. Multi-step writes (wave creation, carton creation, pick
 * completion, pick generation) run in one transaction callback and read back through that
 * callback's connection. Each list method shares its Where builder with its count method, and
 * every timestamp is clock_'s current time written as RFC 3339 text.
 */
#include "db/repos/fulfillment.h"

#include <algorithm>

#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

namespace {

// Row-type labels passed as the label argument to every parse helper that reads a column of that
// row type.
constexpr std::string_view kWave = "wave";
constexpr std::string_view kPick = "pick_task";
constexpr std::string_view kPack = "pack_task";
constexpr std::string_view kCarton = "carton";
constexpr std::string_view kCartonItem = "carton_item";
constexpr std::string_view kShip = "ship_task";

// Reads a nullable text column and parses it as a datetime. A NULL column gives none instead of a
// parse.
std::optional<base::Timestamp> optional_time(const Statement& row, std::string_view label,
                                             std::string_view column) {
  return parse_optional_datetime_value(read_optional_text_column(row, column), label, column);
}
// Pairs a required text read with a datetime parse, and passes the label and column name on to the
// parser.
base::Timestamp time_column(const Statement& row, std::string_view label, std::string_view column) {
  return parse_datetime_value(read_text_column(row, column), label, column);
}
// Reads a required id column. A text that does not parse goes through parse_uuid_text together
// with this label and column.
base::Uuid uuid_column(const Statement& row, std::string_view label, std::string_view column) {
  return parse_uuid_text(read_text_column(row, column), label, column);
}
// Nullable id column: a NULL gives none, and any other text must parse as a UUID.
std::optional<base::Uuid> optional_uuid_column(const Statement& row, std::string_view label,
                                               std::string_view column) {
  return parse_optional_uuid_text(read_optional_text_column(row, column), label, column);
}
// Nullable decimal column, used for weights, dimensions and costs that may be unset.
std::optional<base::Decimal> optional_decimal_column(const Statement& row, std::string_view label,
                                                     std::string_view column) {
  return parse_optional_decimal_text(read_optional_text_column(row, column), label, column);
}

// The first row of `sql` bound to `key`, read by `read`; none when there is no row.
template <class Read>
auto select_one(ConnectionPool& pool, std::string_view sql, const std::string& key, Read&& read)
    -> std::optional<decltype(read(std::declval<Statement&>()))> {
  // The pooled connection lives until this function returns, so it covers both the statement and
  // the row read.
  PooledConnection conn = take_connection(pool);
  return mapped([&]() -> std::optional<decltype(read(std::declval<Statement&>()))> {
    // The key is always bound as text at position 1. Only the first row is read, and any further
    // rows are ignored.
    auto st = conn->prepare(sql);
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    return read(st);
  });
}

// Every row of `sql`, read by `read` in the order the statement returns them. An empty result
// gives an empty vector.
template <class Read>
auto select_all(ConnectionPool& pool, std::string_view sql, std::span<const SqlParam> params,
                Read&& read) -> std::vector<decltype(read(std::declval<Statement&>()))> {
  // The connection is held for the whole loop so that the statement stays valid while rows are
  // stepped.
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    std::vector<decltype(read(std::declval<Statement&>()))> out;
    auto st = conn->prepare(sql);
    // Params bind in vector order, which must match the order of the `?` placeholders in `sql`.
    st.bind_all(params);
    while (st.step()) out.push_back(read(st));
    return out;
  });
}

// Runs a write and reports nothing back, not even the number of rows changed. An UPDATE on an
// unknown id is therefore silent here, and the callers detect it through their read-back.
void run_statement(ConnectionPool& pool, std::string_view sql, std::span<const SqlParam> params) {
  PooledConnection conn = take_connection(pool);
  mapped([&] { execute(*conn, sql, params); });
}

// Returns the single integer the query yields, as used by every COUNT(*) below.
int64_t count_query(ConnectionPool& pool, std::string_view sql, std::span<const SqlParam> params) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// A written row read back; its absence is the operation's DatabaseError.
template <class T>
T read_back(std::optional<T> row, const char* failure) {
  // Each single-statement write below ends here. An id whose row cannot be read back throws a
  // DatabaseError carrying the given message, not a NotFound.
  if (!row) throw CommerceError::database_error(failure);
  return std::move(*row);
}

// Conditions shared by a list and its count, so that the two agree.
struct Where {
  // Each clause starts with " AND ", so callers prefix it with "WHERE 1=1". With no clauses the
  // query matches every row.
  std::string sql;
  // One parameter per clause, kept in clause order so that the positional `?` placeholders line
  // up.
  std::vector<SqlParam> params;
  void add(const char* clause, SqlParam value) {
    sql += clause;
    params.push_back(std::move(value));
  }
};

// No limit means every row. A limit of 0 appends "LIMIT 0" and gives an empty list. The number is
// appended as digits from an unsigned value, and no offset is supported.
void append_limit(std::string& sql, const std::optional<std::uint32_t>& limit) {
  if (limit) sql += " LIMIT " + std::to_string(*limit);
}

// Only the filter members that are set add a clause. The limit is left out so that count_waves can
// reuse this builder.
Where wave_where(const core::WaveFilter& f) {
  Where w;
  if (f.warehouse_id) w.add(" AND warehouse_id = ?", int_param(*f.warehouse_id));
  if (f.status) w.add(" AND status = ?", enum_param(*f.status));
  return w;
}

// Up to five conditions, joined with AND. For example, a set wave_id and a set status give " AND
// wave_id = ? AND status = ?" with two params in that order.
Where pick_where(const core::PickTaskFilter& f) {
  Where w;
  if (f.warehouse_id) w.add(" AND warehouse_id = ?", int_param(*f.warehouse_id));
  if (f.wave_id) w.add(" AND wave_id = ?", uuid_param(*f.wave_id));
  if (f.order_id) w.add(" AND order_id = ?", uuid_param(*f.order_id));
  if (f.status) w.add(" AND status = ?", enum_param(*f.status));
  if (f.assigned_to) w.add(" AND assigned_to = ?", *f.assigned_to);
  return w;
}

// Shared by the pack and ship task filters, which must both have optional order_id and status
// members.
template <class Filter>
Where order_status_where(const Filter& f) {
  Where w;
  if (f.order_id) w.add(" AND order_id = ?", uuid_param(*f.order_id));
  if (f.status) w.add(" AND status = ?", enum_param(*f.status));
  return w;
}

// Reads through the caller's connection so that, inside a transaction, it sees rows that
// transaction has just written.
std::optional<core::PickTask> load_pick(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM pick_tasks WHERE id = ?1");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_pick_task_row(st);
}

// Same pattern as load_pick, used by create_carton within its transaction.
std::optional<core::Carton> load_carton(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM cartons WHERE id = ?1");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_carton_row(st);
}

std::string insert_pick_task(Connection& conn, const core::CreatePickTask& in,
                             const std::string& time) {
  // A new v4 id is made here and returned, because the insert itself does not give the row back.
  std::string id = base::Uuid::new_v4().to_string();
  // Status is always inserted as 'pending', and a missing priority is stored as 0. The 15
  // placeholders take the values in column order, with status filled by its literal. created_at
  // and updated_at get the same time.
  execute(
      conn,
      "INSERT INTO pick_tasks (id, wave_id, order_id, order_item_id, warehouse_id, status, "
      "sku, product_name, source_location_id, quantity_requested, lot_id, serial_number, "
      "priority, notes, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, optional_uuid_param(in.wave_id), uuid_param(in.order_id), uuid_param(in.order_item_id),
       int_param(in.warehouse_id), in.sku, optional_text_param(in.product_name),
       int_param(in.source_location_id), decimal_param(in.quantity_requested),
       optional_uuid_param(in.lot_id), optional_text_param(in.serial_number),
       int_param(in.priority.value_or(0)), optional_text_param(in.notes), time, time});
  // The caller loads the row by this id. generate_pick_tasks loads it through the same transaction
  // connection.
  return id;
}

}  // namespace

// ---- Row readers ------------------------------------------------------------------------------

core::Wave read_wave_row(const Statement& row) {
  // Every row reader looks columns up by name, so it works with "SELECT *" whatever the column
  // order.
  core::Wave w;
  w.id = uuid_column(row, kWave, "id");
  w.wave_number = read_text_column(row, "wave_number");
  w.warehouse_id = read_int32_column(row, "warehouse_id");
  // The status text must parse as a WaveStatus, and text that does not parse goes to the enum
  // parser with the wave label.
  w.status = parse_enum_column<core::WaveStatus>(read_text_column(row, "status"), kWave, "status");
  // order_count is stored when the wave is created, and completed_pick_count is raised by
  // complete_pick.
  w.order_count = read_int32_column(row, "order_count");
  w.pick_count = read_int32_column(row, "pick_count");
  w.completed_pick_count = read_int32_column(row, "completed_pick_count");
  w.priority = read_int32_column(row, "priority");
  w.started_at = optional_time(row, kWave, "started_at");
  w.completed_at = optional_time(row, kWave, "completed_at");
  w.notes = read_optional_text_column(row, "notes");
  w.created_by = read_optional_text_column(row, "created_by");
  w.created_at = time_column(row, kWave, "created_at");
  w.updated_at = time_column(row, kWave, "updated_at");
  return w;
}

core::PickTask read_pick_task_row(const Statement& row) {
  core::PickTask t;
  t.id = uuid_column(row, kPick, "id");
  t.wave_id = optional_uuid_column(row, kPick, "wave_id");
  t.order_id = uuid_column(row, kPick, "order_id");
  t.order_item_id = uuid_column(row, kPick, "order_item_id");
  t.warehouse_id = read_int32_column(row, "warehouse_id");
  t.status = parse_enum_column<core::PickStatus>(read_text_column(row, "status"), kPick, "status");
  t.sku = read_text_column(row, "sku");
  t.product_name = read_optional_text_column(row, "product_name");
  t.source_location_id = read_int32_column(row, "source_location_id");
  t.source_location_code = read_optional_text_column(row, "source_location_code");
  // The three quantities are required decimal columns stored as text, parsed with the pick label.
  auto quantity = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kPick, column);
  };
  // quantity_picked and quantity_short are written by complete_pick and report_short_pick.
  t.quantity_requested = quantity("quantity_requested");
  t.quantity_picked = quantity("quantity_picked");
  t.quantity_short = quantity("quantity_short");
  t.lot_id = optional_uuid_column(row, kPick, "lot_id");
  t.serial_number = read_optional_text_column(row, "serial_number");
  t.assigned_to = read_optional_text_column(row, "assigned_to");
  t.priority = read_int32_column(row, "priority");
  t.pick_sequence = read_int32_column(row, "pick_sequence");
  t.started_at = optional_time(row, kPick, "started_at");
  t.completed_at = optional_time(row, kPick, "completed_at");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = time_column(row, kPick, "created_at");
  t.updated_at = time_column(row, kPick, "updated_at");
  return t;
}

core::PackTask read_pack_task_row(const Statement& row) {
  core::PackTask t;
  // carton_count is raised by create_carton, one per carton inserted.
  t.id = uuid_column(row, kPack, "id");
  t.order_id = uuid_column(row, kPack, "order_id");
  t.shipment_id = optional_uuid_column(row, kPack, "shipment_id");
  t.status = parse_enum_column<core::PackStatus>(read_text_column(row, "status"), kPack, "status");
  t.carton_count = read_int32_column(row, "carton_count");
  // An unset total weight reads as none, not zero.
  t.total_weight_kg = optional_decimal_column(row, kPack, "total_weight_kg");
  t.assigned_to = read_optional_text_column(row, "assigned_to");
  t.packing_station = read_optional_text_column(row, "packing_station");
  t.started_at = optional_time(row, kPack, "started_at");
  t.completed_at = optional_time(row, kPack, "completed_at");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = time_column(row, kPack, "created_at");
  t.updated_at = time_column(row, kPack, "updated_at");
  return t;
}

core::Carton read_carton_row(const Statement& row) {
  core::Carton c;
  c.id = uuid_column(row, kCarton, "id");
  c.pack_task_id = uuid_column(row, kCarton, "pack_task_id");
  c.carton_number = read_text_column(row, "carton_number");
  // The package type is stored as enum text and parsed into PackageType.
  c.package_type = parse_enum_column<core::PackageType>(read_text_column(row, "package_type"),
                                                        kCarton, "package_type");
  c.weight_kg = optional_decimal_column(row, kCarton, "weight_kg");
  c.length_cm = optional_decimal_column(row, kCarton, "length_cm");
  c.width_cm = optional_decimal_column(row, kCarton, "width_cm");
  c.height_cm = optional_decimal_column(row, kCarton, "height_cm");
  c.tracking_number = read_optional_text_column(row, "tracking_number");
  // Stored as an integer: any nonzero value reads as true, and mark_carton_label_printed writes 1.
  c.label_printed = read_int32_column(row, "label_printed") != 0;
  c.created_at = time_column(row, kCarton, "created_at");
  return c;
}

core::CartonItem read_carton_item_row(const Statement& row) {
  core::CartonItem i;
  i.id = uuid_column(row, kCartonItem, "id");
  i.carton_id = uuid_column(row, kCartonItem, "carton_id");
  i.sku = read_text_column(row, "sku");
  // Carton item quantities are decimal text, like the pick task quantities.
  i.quantity = parse_decimal_text(read_text_column(row, "quantity"), kCartonItem, "quantity");
  i.lot_id = optional_uuid_column(row, kCartonItem, "lot_id");
  i.serial_number = read_optional_text_column(row, "serial_number");
  return i;
}

core::ShipTask read_ship_task_row(const Statement& row) {
  core::ShipTask t;
  t.id = uuid_column(row, kShip, "id");
  t.order_id = uuid_column(row, kShip, "order_id");
  // Unlike on a pack task, shipment_id is required here, and so is pack_task_id.
  t.shipment_id = uuid_column(row, kShip, "shipment_id");
  t.pack_task_id = uuid_column(row, kShip, "pack_task_id");
  t.status = parse_enum_column<core::ShipStatus>(read_text_column(row, "status"), kShip, "status");
  t.carrier = read_optional_text_column(row, "carrier");
  t.service_level = read_optional_text_column(row, "service_level");
  t.tracking_number = read_optional_text_column(row, "tracking_number");
  t.label_url = read_optional_text_column(row, "label_url");
  // shipping_cost stays none until complete_ship_task is given a cost.
  t.shipping_cost = optional_decimal_column(row, kShip, "shipping_cost");
  t.assigned_to = read_optional_text_column(row, "assigned_to");
  t.shipped_at = optional_time(row, kShip, "shipped_at");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = time_column(row, kShip, "created_at");
  t.updated_at = time_column(row, kShip, "updated_at");
  return t;
}

// ---- Waves ------------------------------------------------------------------------------------

core::Wave FulfillmentRepository::create_wave(const core::CreateWave& in) {
  // The time, id and wave number are all made before the transaction, so every row the transaction
  // writes shares one timestamp.
  const std::string time = datetime_to_rfc3339(clock_->now());
  const std::string id = base::Uuid::new_v4().to_string();
  // The number comes from core::wave_number using the same clock.
  const std::string number = core::wave_number(*clock_);
  // The wave row and one wave_orders row per order id are written in the single callback passed to
  // with_immediate_transaction.
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    // New waves start as 'draft', with order_count taken from the list size. An empty order_ids
    // list gives a count of 0 and no link rows.
    execute(
        conn,
        "INSERT INTO waves (id, wave_number, warehouse_id, status, order_count, priority, "
        "notes, created_by, created_at, updated_at) "
        "VALUES (?, ?, ?, 'draft', ?, ?, ?, ?, ?, ?)",
        {id, number, int_param(in.warehouse_id),
         int_param(static_cast<int64_t>(in.order_ids.size())), int_param(in.priority.value_or(0)),
         optional_text_param(in.notes), optional_text_param(in.created_by), time, time});
    // Links are inserted in input order. Duplicate ids in order_ids are passed through as they
    // are.
    for (const auto& order_id : in.order_ids) {
      execute(conn, "INSERT INTO wave_orders (wave_id, order_id) VALUES (?1, ?2)",
              {id, uuid_param(order_id)});
    }
  });
  // The read-back runs after the callback has returned, on a connection taken from the pool again.
  return read_back(select_one(*pool_, "SELECT * FROM waves WHERE id = ?1", id, read_wave_row),
                   "Failed to create wave");
}

std::optional<core::Wave> FulfillmentRepository::get_wave(const base::Uuid& id) {
  return select_one(*pool_, "SELECT * FROM waves WHERE id = ?1", id.to_string(), read_wave_row);
}

std::optional<core::Wave> FulfillmentRepository::get_wave_by_number(const std::string& number) {
  // Looks up a wave by its generated number instead of by its id.
  return select_one(*pool_, "SELECT * FROM waves WHERE wave_number = ?1", number, read_wave_row);
}

// Highest priority first, then newest first within the same priority.
std::vector<core::Wave> FulfillmentRepository::list_waves(const core::WaveFilter& filter) {
  const Where w = wave_where(filter);
  std::string sql =
      "SELECT * FROM waves WHERE 1=1" + w.sql + " ORDER BY priority DESC, created_at DESC";
  append_limit(sql, filter.limit);
  return select_all(*pool_, sql, w.params, read_wave_row);
}

core::Wave FulfillmentRepository::release_wave(const base::Uuid& id) {
  // Only a wave still in 'draft' changes, and it then gets started_at. A wave in any other status
  // is left unchanged and returned as it stands, so callers must check the returned status.
  run_statement(*pool_,
                "UPDATE waves SET status = ?1, started_at = ?2 WHERE id = ?3 AND status = 'draft'",
                std::vector<SqlParam>{std::string("released"), datetime_to_rfc3339(clock_->now()),
                                      id.to_string()});
  // An unknown id reaches read_back and throws a DatabaseError, not a NotFound.
  return read_back(get_wave(id), "Failed to release wave");
}

core::Wave FulfillmentRepository::complete_wave(const base::Uuid& id) {
  // No status guard: any wave, including a cancelled one, becomes 'completed', and each call
  // overwrites completed_at.
  run_statement(*pool_, "UPDATE waves SET status = ?1, completed_at = ?2 WHERE id = ?3",
                std::vector<SqlParam>{std::string("completed"), datetime_to_rfc3339(clock_->now()),
                                      id.to_string()});
  return read_back(get_wave(id), "Failed to complete wave");
}

core::Wave FulfillmentRepository::cancel_wave(const base::Uuid& id) {
  // Only the wave row changes. Its pick tasks keep their own statuses.
  run_statement(*pool_, "UPDATE waves SET status = ?1 WHERE id = ?2",
                std::vector<SqlParam>{std::string("cancelled"), id.to_string()});
  return read_back(get_wave(id), "Failed to cancel wave");
}

std::vector<base::Uuid> FulfillmentRepository::list_wave_orders(const base::Uuid& wave_id) {
  // No ORDER BY, so the order of the returned ids is whatever order the database produces.
  return select_all(*pool_, "SELECT order_id FROM wave_orders WHERE wave_id = ?1",
                    std::vector<SqlParam>{wave_id.to_string()}, [](const Statement& row) {
                      return uuid_column(row, "wave_order", "order_id");
                    });
}

// Uses the same conditions as list_waves but ignores the limit, so it gives the full number of
// matches for paging.
int64_t FulfillmentRepository::count_waves(const core::WaveFilter& filter) {
  const Where w = wave_where(filter);
  return count_query(*pool_, "SELECT COUNT(*) FROM waves WHERE 1=1" + w.sql, w.params);
}

// ---- Pick tasks -------------------------------------------------------------------------------

core::PickTask FulfillmentRepository::create_pick_task(const core::CreatePickTask& in) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  std::string id;
  {
    // The connection is scoped to this block so that it goes back to the pool before select_one
    // takes one for the read-back.
    PooledConnection conn = take_connection(*pool_);
    id = mapped([&] { return insert_pick_task(*conn, in, time); });
  }
  return read_back(
      select_one(*pool_, "SELECT * FROM pick_tasks WHERE id = ?1", id, read_pick_task_row),
      "Failed to create pick");
}

std::optional<core::PickTask> FulfillmentRepository::get_pick_task(const base::Uuid& id) {
  return select_one(*pool_, "SELECT * FROM pick_tasks WHERE id = ?1", id.to_string(),
                    read_pick_task_row);
}

// Highest priority first, then by ascending pick_sequence.
std::vector<core::PickTask> FulfillmentRepository::list_picks(const core::PickTaskFilter& filter) {
  const Where w = pick_where(filter);
  std::string sql =
      "SELECT * FROM pick_tasks WHERE 1=1" + w.sql + " ORDER BY priority DESC, pick_sequence";
  append_limit(sql, filter.limit);
  return select_all(*pool_, sql, w.params, read_pick_task_row);
}

core::PickTask FulfillmentRepository::assign_pick_task(const base::Uuid& id,
                                                       const std::string& assigned_to) {
  // Sets the status to 'assigned' whatever it was before, so a completed or cancelled task is
  // reopened too.
  run_statement(*pool_, "UPDATE pick_tasks SET assigned_to = ?1, status = ?2 WHERE id = ?3",
                std::vector<SqlParam>{assigned_to, std::string("assigned"), id.to_string()});
  return read_back(get_pick_task(id), "Failed to assign pick");
}

core::PickTask FulfillmentRepository::start_pick_task(const base::Uuid& id) {
  // No status guard. started_at is overwritten on every call.
  run_statement(*pool_, "UPDATE pick_tasks SET status = ?1, started_at = ?2 WHERE id = ?3",
                std::vector<SqlParam>{std::string("in_progress"),
                                      datetime_to_rfc3339(clock_->now()), id.to_string()});
  return read_back(get_pick_task(id), "Failed to start pick");
}

core::PickTask FulfillmentRepository::complete_pick(const core::CompletePickTask& in) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  // The default-constructed Decimal serves as the zero bound for the short check.
  const base::Decimal zero;
  const base::Decimal quantity_short = in.quantity_short.value_or(zero);
  // A task is short only when quantity_short is given and above zero. An explicit 0 or a missing
  // value gives 'completed', and quantity_short is then stored as zero.
  const bool is_short = in.quantity_short && *in.quantity_short > zero;
  const std::string status = is_short ? "short" : "completed";
  const std::string id = in.id.to_string();
  // The status check, the update and the wave counter run in one write transaction, so a
  // concurrent completion cannot count the same task twice.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    core::PickStatus stored{};
    base::Decimal requested;
    bool completed_before = false;
    {
      auto st = conn.prepare(
          "SELECT status, quantity_requested, completed_at FROM pick_tasks WHERE id = ?1");
      st.bind_text(1, id);
      // An unknown id throws NotFound here, before anything is written.
      if (!st.step()) throw CommerceError::not_found();
      stored = parse_enum_column<core::PickStatus>(read_text_column(st, "status"), kPick, "status");
      requested = parse_decimal_text(read_text_column(st, "quantity_requested"), kPick,
                                     "quantity_requested");
      // A task re-opened after a completion was counted in its wave already.
      completed_before = !st.is_null(st.column_index("completed_at"));
    }
    // Completing a task that is already completed or short changes nothing. It returns the stored
    // row, and the new quantities, lot and serial are ignored.
    if (stored == core::PickStatus::kCompleted || stored == core::PickStatus::kShort) {
      // The row was just read in this transaction, so the dereference relies on it still being
      // present.
      return *load_pick(conn, id);
    }
    if (stored == core::PickStatus::kCancelled) {
      throw CommerceError::validation_error("Cannot complete a cancelled pick task");
    }
    // The picked amount comes from core::settling_amount applied to the input quantity, its
    // from_float flag and the requested quantity.
    const base::Decimal picked =
        core::settling_amount(in.quantity_picked, in.from_float, requested);
    // Over-picking is rejected. For example, with 5 requested and 6 picked this throws "Cannot
    // pick 6 of pick task <id>: only 5 were requested". Picking less than requested is allowed.
    if (picked > requested) {
      throw CommerceError::validation_error("Cannot pick " + picked.to_string() + " of pick task " +
                                            id + ": only " + requested.to_string() +
                                            " were requested");
    }
    // COALESCE keeps the stored lot and serial when the input leaves them unset, so a completion
    // never clears them.
    execute(conn,
            "UPDATE pick_tasks SET status = ?1, quantity_picked = ?2, quantity_short = ?3, "
            "lot_id = COALESCE(?4, lot_id), serial_number = COALESCE(?5, serial_number), "
            "completed_at = ?6 WHERE id = ?7",
            {status, decimal_param(picked), decimal_param(quantity_short),
             optional_uuid_param(in.lot_id), optional_text_param(in.serial_number), time, id});
    auto task = load_pick(conn, id);
    if (!task) throw CommerceError::not_found();
    // A task in a wave raises its wave's completed_pick_count once. A task that already has
    // completed_at was counted before, for example after assign_pick_task reopened it.
    if (task->wave_id && !completed_before) {
      execute(conn,
              "UPDATE waves SET completed_pick_count = completed_pick_count + 1 WHERE id = ?1",
              {uuid_param(*task->wave_id)});
    }
    return std::move(*task);
  });
}

core::PickTask FulfillmentRepository::report_short_pick(const base::Uuid& id,
                                                        const base::Decimal& quantity_short,
                                                        const std::string& notes) {
  // Marks the task short and overwrites its notes, but leaves completed_at and the wave's
  // completed_pick_count alone, unlike a short completion through complete_pick.
  run_statement(*pool_,
                "UPDATE pick_tasks SET status = ?1, quantity_short = ?2, notes = ?3 WHERE id = ?4",
                std::vector<SqlParam>{std::string("short"), decimal_param(quantity_short), notes,
                                      id.to_string()});
  return read_back(get_pick_task(id), "Failed to report short");
}

core::PickTask FulfillmentRepository::cancel_pick_task(const base::Uuid& id) {
  // Cancelling leaves the wave counters unchanged. Such a task then no longer blocks
  // is_order_fully_picked.
  run_statement(*pool_, "UPDATE pick_tasks SET status = ?1 WHERE id = ?2",
                std::vector<SqlParam>{std::string("cancelled"), id.to_string()});
  return read_back(get_pick_task(id), "Failed to cancel pick");
}

std::vector<core::PickTask> FulfillmentRepository::list_picks_for_order(
    const base::Uuid& order_id) {
  // A filter with only order_id set, so all of the order's tasks come back unpaged, in list_picks
  // order.
  core::PickTaskFilter filter;
  filter.order_id = order_id;
  return list_picks(filter);
}

std::vector<core::PickTask> FulfillmentRepository::list_picks_for_wave(const base::Uuid& wave_id) {
  // Same as list_picks_for_order but keyed on the wave.
  core::PickTaskFilter filter;
  filter.wave_id = wave_id;
  return list_picks(filter);
}

// Same conditions as list_picks, so a count matches the unlimited list.
int64_t FulfillmentRepository::count_pick_tasks(const core::PickTaskFilter& filter) {
  const Where w = pick_where(filter);
  return count_query(*pool_, "SELECT COUNT(*) FROM pick_tasks WHERE 1=1" + w.sql, w.params);
}

// ---- Pack tasks and cartons -------------------------------------------------------------------

core::PackTask FulfillmentRepository::create_pack_task(const core::CreatePackTask& in) {
  const std::string id = base::Uuid::new_v4().to_string();
  // ?5 appears twice, so created_at and updated_at get the same time. New pack tasks start as
  // 'pending'.
  run_statement(
      *pool_,
      "INSERT INTO pack_tasks (id, order_id, status, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      std::vector<SqlParam>{id, uuid_param(in.order_id), std::string("pending"),
                            optional_text_param(in.notes), datetime_to_rfc3339(clock_->now())});
  return read_back(
      select_one(*pool_, "SELECT * FROM pack_tasks WHERE id = ?1", id, read_pack_task_row),
      "Failed to create pack");
}

std::optional<core::PackTask> FulfillmentRepository::get_pack_task(const base::Uuid& id) {
  return select_one(*pool_, "SELECT * FROM pack_tasks WHERE id = ?1", id.to_string(),
                    read_pack_task_row);
}

std::vector<core::PackTask> FulfillmentRepository::list_pack_tasks(
    const core::PackTaskFilter& filter) {
  const Where w = order_status_where(filter);
  // Oldest first, so the queue is in creation order.
  std::string sql = "SELECT * FROM pack_tasks WHERE 1=1" + w.sql + " ORDER BY created_at";
  append_limit(sql, filter.limit);
  return select_all(*pool_, sql, w.params, read_pack_task_row);
}

core::PackTask FulfillmentRepository::assign_pack_task(const base::Uuid& id,
                                                       const std::string& assigned_to) {
  // Unlike assign_pick_task, this sets only assigned_to and leaves the status unchanged.
  run_statement(*pool_, "UPDATE pack_tasks SET assigned_to = ?1 WHERE id = ?2",
                std::vector<SqlParam>{assigned_to, id.to_string()});
  return read_back(get_pack_task(id), "Failed to assign pack");
}

core::PackTask FulfillmentRepository::start_pack_task(const base::Uuid& id) {
  // No status guard, and started_at is overwritten on each call.
  run_statement(*pool_, "UPDATE pack_tasks SET status = ?1, started_at = ?2 WHERE id = ?3",
                std::vector<SqlParam>{std::string("in_progress"),
                                      datetime_to_rfc3339(clock_->now()), id.to_string()});
  return read_back(get_pack_task(id), "Failed to start pack");
}

core::PackTask FulfillmentRepository::complete_pack_task(const base::Uuid& id) {
  // A completed pack task is what makes is_order_packed true for its order.
  run_statement(*pool_, "UPDATE pack_tasks SET status = ?1, completed_at = ?2 WHERE id = ?3",
                std::vector<SqlParam>{std::string("completed"), datetime_to_rfc3339(clock_->now()),
                                      id.to_string()});
  return read_back(get_pack_task(id), "Failed to complete pack");
}

core::Carton FulfillmentRepository::create_carton(const core::CreateCarton& in) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  const std::string id = base::Uuid::new_v4().to_string();
  // The carton number is made from the clock before the transaction opens.
  const std::string number = core::carton_number(*clock_);
  // The carton insert and the pack task's carton_count increment run in one callback, so the
  // counter and the carton rows stay in step.
  auto carton = with_immediate_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO cartons (id, pack_task_id, carton_number, package_type, weight_kg, "
            "length_cm, width_cm, height_cm, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            {id, uuid_param(in.pack_task_id), number, enum_param(in.package_type),
             optional_decimal_param(in.weight_kg), optional_decimal_param(in.length_cm),
             optional_decimal_param(in.width_cm), optional_decimal_param(in.height_cm), time});
    // An unknown pack_task_id updates no rows here, and this code does not check for that.
    execute(conn, "UPDATE pack_tasks SET carton_count = carton_count + 1 WHERE id = ?1",
            {uuid_param(in.pack_task_id)});
    // The carton is read back through the transaction's own connection.
    return load_carton(conn, id);
  });
  return read_back(std::move(carton), "Failed to create carton");
}

core::CartonItem FulfillmentRepository::add_carton_item(const core::CreateCartonItem& in) {
  const std::string id = base::Uuid::new_v4().to_string();
  // The carton id is stored as given, and this code does not check that the carton exists.
  run_statement(
      *pool_,
      "INSERT INTO carton_items (id, carton_id, sku, quantity, lot_id, serial_number) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      std::vector<SqlParam>{id, uuid_param(in.carton_id), in.sku, decimal_param(in.quantity),
                            optional_uuid_param(in.lot_id), optional_text_param(in.serial_number)});
  return read_back(
      select_one(*pool_, "SELECT * FROM carton_items WHERE id = ?1", id, read_carton_item_row),
      "Failed to create carton item");
}

std::vector<core::Carton> FulfillmentRepository::list_cartons(const base::Uuid& pack_task_id) {
  // No ORDER BY, so cartons come back in whatever order the database produces.
  return select_all(*pool_, "SELECT * FROM cartons WHERE pack_task_id = ?1",
                    std::vector<SqlParam>{pack_task_id.to_string()}, read_carton_row);
}

std::vector<core::CartonItem> FulfillmentRepository::list_carton_items(
    const base::Uuid& carton_id) {
  return select_all(*pool_, "SELECT * FROM carton_items WHERE carton_id = ?1",
                    std::vector<SqlParam>{carton_id.to_string()}, read_carton_item_row);
}

core::Carton FulfillmentRepository::mark_carton_label_printed(const base::Uuid& carton_id) {
  // Sets the flag to 1, which read_carton_row reads back as true. Repeating the call changes
  // nothing further.
  run_statement(*pool_, "UPDATE cartons SET label_printed = 1 WHERE id = ?1",
                std::vector<SqlParam>{carton_id.to_string()});
  auto carton = select_one(*pool_, "SELECT * FROM cartons WHERE id = ?1", carton_id.to_string(),
                           read_carton_row);
  // Unlike the other updates, an unknown carton id throws NotFound here instead of a
  // DatabaseError.
  if (!carton) throw CommerceError::not_found();
  return std::move(*carton);
}

core::PackTask FulfillmentRepository::cancel_pack_task(const base::Uuid& id) {
  // Only the pack task's status changes. Its cartons and carton_count are kept.
  run_statement(*pool_, "UPDATE pack_tasks SET status = ?1 WHERE id = ?2",
                std::vector<SqlParam>{std::string("cancelled"), id.to_string()});
  return read_back(get_pack_task(id), "Failed to cancel pack");
}

int64_t FulfillmentRepository::count_pack_tasks(const core::PackTaskFilter& filter) {
  const Where w = order_status_where(filter);
  return count_query(*pool_, "SELECT COUNT(*) FROM pack_tasks WHERE 1=1" + w.sql, w.params);
}

// ---- Ship tasks -------------------------------------------------------------------------------

core::ShipTask FulfillmentRepository::create_ship_task(const core::CreateShipTask& in) {
  // Ship tasks start as 'pending'. ?9 supplies both created_at and updated_at.
  const std::string id = base::Uuid::new_v4().to_string();
  run_statement(
      *pool_,
      "INSERT INTO ship_tasks (id, order_id, shipment_id, pack_task_id, status, "
      "carrier, service_level, notes, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
      std::vector<SqlParam>{id, uuid_param(in.order_id), uuid_param(in.shipment_id),
                            uuid_param(in.pack_task_id), std::string("pending"),
                            optional_text_param(in.carrier), optional_text_param(in.service_level),
                            optional_text_param(in.notes), datetime_to_rfc3339(clock_->now())});
  return read_back(
      select_one(*pool_, "SELECT * FROM ship_tasks WHERE id = ?1", id, read_ship_task_row),
      "Failed to create ship task");
}

std::optional<core::ShipTask> FulfillmentRepository::get_ship_task(const base::Uuid& id) {
  return select_one(*pool_, "SELECT * FROM ship_tasks WHERE id = ?1", id.to_string(),
                    read_ship_task_row);
}

std::vector<core::ShipTask> FulfillmentRepository::list_ship_tasks(
    const core::ShipTaskFilter& filter) {
  // Filters on order_id and status like pack tasks, listing oldest first.
  const Where w = order_status_where(filter);
  std::string sql = "SELECT * FROM ship_tasks WHERE 1=1" + w.sql + " ORDER BY created_at";
  append_limit(sql, filter.limit);
  return select_all(*pool_, sql, w.params, read_ship_task_row);
}

core::ShipTask FulfillmentRepository::assign_ship_task(const base::Uuid& id,
                                                       const std::string& assigned_to) {
  // Sets assigned_to only, with no status change.
  run_statement(*pool_, "UPDATE ship_tasks SET assigned_to = ?1 WHERE id = ?2",
                std::vector<SqlParam>{assigned_to, id.to_string()});
  return read_back(get_ship_task(id), "Failed to assign ship");
}

core::ShipTask FulfillmentRepository::record_ship_label(const base::Uuid& id,
                                                        const std::string& label_url) {
  // Recording a label also moves the status to 'label_printed', whatever the status was before.
  run_statement(*pool_, "UPDATE ship_tasks SET status = ?1, label_url = ?2 WHERE id = ?3",
                std::vector<SqlParam>{std::string("label_printed"), label_url, id.to_string()});
  return read_back(get_ship_task(id), "Failed to update ship");
}

core::ShipTask FulfillmentRepository::complete_ship_task(const core::CompleteShipTask& in) {
  // Marks the task 'shipped' and stores the tracking number, the optional cost and shipped_at set
  // to now. No status guard.
  run_statement(
      *pool_,
      "UPDATE ship_tasks SET status = ?1, tracking_number = ?2, shipping_cost = ?3, "
      "shipped_at = ?4 WHERE id = ?5",
      std::vector<SqlParam>{std::string("shipped"), in.tracking_number,
                            optional_decimal_param(in.shipping_cost),
                            datetime_to_rfc3339(clock_->now()), in.ship_task_id.to_string()});
  return read_back(get_ship_task(in.ship_task_id), "Failed to complete ship");
}

core::ShipTask FulfillmentRepository::cancel_ship_task(const base::Uuid& id) {
  // Status-only change. Any shipment or pack rows are left as they are.
  run_statement(*pool_, "UPDATE ship_tasks SET status = ?1 WHERE id = ?2",
                std::vector<SqlParam>{std::string("cancelled"), id.to_string()});
  return read_back(get_ship_task(id), "Failed to cancel ship");
}

int64_t FulfillmentRepository::count_ship_tasks(const core::ShipTaskFilter& filter) {
  const Where w = order_status_where(filter);
  return count_query(*pool_, "SELECT COUNT(*) FROM ship_tasks WHERE 1=1" + w.sql, w.params);
}

// ---- Generation and progress ------------------------------------------------------------------

std::vector<core::PickTask> FulfillmentRepository::generate_pick_tasks(const base::Uuid& order_id,
                                                                       std::int32_t warehouse_id) {
  // One timestamp is shared by every task created in this call.
  const std::string time = datetime_to_rfc3339(clock_->now());
  // Runs as one immediate transaction, so any failing line leaves no pick tasks behind.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    struct Line {
      std::string id, sku, name;
      std::int32_t quantity;
    };
    // All order lines are collected, and their statement is closed at the end of the block, before
    // the per-line location queries run on the same connection.
    std::vector<Line> lines;
    {
      auto st = conn.prepare("SELECT id, sku, name, quantity FROM order_items WHERE order_id = ?1");
      st.bind_text(1, order_id.to_string());
      while (st.step()) {
        lines.push_back({read_text_column(st, "id"), read_text_column(st, "sku"),
                         read_text_column(st, "name"), read_int32_column(st, "quantity")});
      }
    }
    std::vector<core::CreatePickTask> inputs;
    // Every line is resolved to a location before any task is inserted, so a line with no stock
    // location throws before anything is written.
    for (const auto& line : lines) {
      // Several lots of one location give several rows; a location with any row holding more
      // than it has reserved is preferred.
      auto st = conn.prepare(
          "SELECT l.id, l.code, li.quantity_on_hand, li.quantity_reserved FROM locations l "
          "JOIN location_inventory li ON l.id = li.location_id "
          "WHERE l.warehouse_id = ?1 AND li.sku = ?2 AND l.is_pickable = 1 ORDER BY l.code, l.id");
      st.bind_int64(1, warehouse_id);
      st.bind_text(2, line.sku);
      // first is the first pickable location in code-then-id order. free is the first row whose
      // on-hand quantity exceeds its reserved quantity.
      std::optional<std::int32_t> first, free;
      while (st.step()) {
        const std::int32_t location = read_int32_column(st, "id");
        if (!first) first = location;
        if (!free) {
          const auto on_hand = parse_decimal_text(read_text_column(st, "quantity_on_hand"),
                                                  "location_inventory", "quantity_on_hand");
          const auto reserved = parse_decimal_text(read_text_column(st, "quantity_reserved"),
                                                   "location_inventory", "quantity_reserved");
          // For example, rows A-1 (2 on hand, 2 reserved) and A-2 (5 on hand, 1 reserved) make A-2
          // free. If no row has spare stock, A-1, the first, is used.
          if (on_hand > reserved) free = location;
        }
      }
      // No pickable location holding the SKU in this warehouse aborts the whole generation with a
      // validation error.
      if (!first) {
        throw CommerceError::validation_error("No pickable location in warehouse " +
                                              std::to_string(warehouse_id) + " holds SKU " +
                                              line.sku);
      }
      core::CreatePickTask in;
      in.order_id = order_id;
      // The order item id is parsed from its text, with the order_item label for errors.
      in.order_item_id = parse_uuid_field(line.id, "order_item", "id");
      in.warehouse_id = warehouse_id;
      in.sku = line.sku;
      in.product_name = line.name;
      in.source_location_id = free.value_or(*first);
      // The integer line quantity becomes the requested decimal quantity. The generated tasks have
      // no wave, lot or serial.
      in.quantity_requested = base::Decimal::from_i64(line.quantity);
      inputs.push_back(std::move(in));
    }
    std::vector<core::PickTask> tasks;
    // An order with no items gives an empty vector and writes nothing.
    for (const auto& in : inputs) {
      const std::string id = insert_pick_task(conn, in, time);
      // Each new task is loaded through the transaction connection, because the pool's other
      // connections may not see it yet.
      auto task = load_pick(conn, id);
      if (!task) throw CommerceError::database_error("Failed to create pick");
      tasks.push_back(std::move(*task));
    }
    return tasks;
  });
}

bool FulfillmentRepository::is_order_fully_picked(const base::Uuid& order_id) {
  // True when no task for the order is still open. An order with no pick tasks at all also counts
  // as fully picked.
  return count_query(*pool_,
                     "SELECT COUNT(*) FROM pick_tasks WHERE order_id = ?1 AND status NOT IN "
                     "('completed', 'short', 'cancelled')",
                     std::vector<SqlParam>{order_id.to_string()}) == 0;
}

bool FulfillmentRepository::is_order_packed(const base::Uuid& order_id) {
  // True once at least one of the order's pack tasks is completed, however many others remain.
  return count_query(*pool_,
                     "SELECT COUNT(*) FROM pack_tasks WHERE order_id = ?1 AND status = 'completed'",
                     std::vector<SqlParam>{order_id.to_string()}) > 0;
}

BatchResult<core::Wave> FulfillmentRepository::create_waves_batch(
    const std::vector<core::CreateWave>& inputs) {
  BatchResult<core::Wave> result;
  // Each wave is created in its own transaction, so earlier successes stay when a later input
  // fails.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_wave(inputs[i]));
    } catch (const CommerceError& e) {
      // Only a CommerceError is recorded, along with the input's index. Any other exception stops
      // the batch and propagates.
      result.add_failure(e, i);
    }
  }
  return result;
}

std::vector<core::PickTask> FulfillmentRepository::get_pick_tasks_batch(
    const std::vector<base::Uuid>& ids) {
  std::vector<core::PickTask> out;
  // Ids with no task are skipped silently. The output follows the order of the input ids, with one
  // pool lookup per id.
  for (const auto& id : ids) {
    if (auto task = get_pick_task(id)) out.push_back(std::move(*task));
  }
  return out;
}

}  // namespace veltrane::db
