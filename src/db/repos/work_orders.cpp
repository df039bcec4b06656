/*
 * Stores manufacturing work orders in one table and their tasks and materials in two child tables,
 * each child row keyed by work_order_id. A single order is read with one query for its row plus
 * one each for its tasks and materials. Lists and get_many read the order rows first and then
 * attach children in chunks of ids through attach_children. create, complete, consume_material and
 * the atomic batch paths run inside transactions; the other writes run single statements on a
 * pooled connection, mostly wrapped in sqlite_text_errors. Status changes (start, complete, hold,
 * resume, cancel, delete) only rewrite columns; none of them checks the current status first.
 */
#include "db/repos/work_orders.h"

#include <algorithm>
#include <map>

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/money.h"
#include "db/batch_shapes.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

using core::CommerceError;

// These labels go to the parse helpers and name the table in error messages.
constexpr std::string_view kLabel = "work_order";
constexpr std::string_view kTaskLabel = "work_order_task";
constexpr std::string_view kMaterialLabel = "work_order_material";
// Caps the ids bound into one IN query. For example, 1,100 orders load their children in chunks of
// 500, 500 and 100.
constexpr std::size_t kInChunk = 500;

// The readers look columns up by name, so each select list must contain every column its reader
// reads; the order of the columns does not matter.
constexpr std::string_view kSelectOrder =
    "SELECT id, work_order_number, product_id, bom_id, work_center_id, assigned_to, status, "
    "priority, quantity_to_build, quantity_completed, scheduled_start, scheduled_end, "
    "actual_start, actual_end, notes, created_at, updated_at FROM manufacturing_work_orders";
constexpr std::string_view kSelectTask =
    "SELECT id, work_order_id, sequence, task_name, status, estimated_hours, actual_hours, "
    "assigned_to, started_at, completed_at, notes, created_at, updated_at "
    "FROM manufacturing_work_order_tasks";
constexpr std::string_view kSelectMaterial =
    "SELECT id, work_order_id, component_id, component_sku, component_name, reserved_quantity, "
    "consumed_quantity, inventory_reservation_id, created_at, updated_at "
    "FROM manufacturing_work_order_materials";

// Parses a stored enum. On failure it throws database_error naming the enum type, the column, the
// bad text and the parser's error. It always uses kLabel, so it serves order rows only.
template <core::DomainEnum E>
E enum_field(const std::string& text, std::string_view column) {
  auto parsed = core::parse_enum<E>(text);
  if (!parsed.value) {
    throw CommerceError::database_error(
        invalid_column_message(core::enum_type_path<E>(), kLabel, column, text, parsed.error));
  }
  return *parsed.value;
}

// A NULL column yields nullopt; otherwise the text must parse as a datetime.
std::optional<base::Timestamp> optional_time(const Statement& row, std::string_view column) {
  return parse_optional_datetime_field(read_optional_text_column(row, column), kLabel, column);
}

// A work order row without its tasks and materials; failures are DatabaseError.
core::WorkOrder read_order(const Statement& row) {
  core::WorkOrder w;
  w.id = parse_uuid_field(read_text_column(row, "id"), kLabel, "id");
  w.work_order_number = read_text_column(row, "work_order_number");
  w.product_id = parse_uuid_field(read_text_column(row, "product_id"), kLabel, "product_id");
  w.bom_id = parse_optional_uuid_field(read_optional_text_column(row, "bom_id"), kLabel, "bom_id");
  w.work_center_id = read_optional_text_column(row, "work_center_id");
  w.assigned_to =
      parse_optional_uuid_field(read_optional_text_column(row, "assigned_to"), kLabel, "assigned_to");
  // Unknown status or priority text raises DatabaseError instead of falling back to a default.
  w.status = enum_field<core::WorkOrderStatus>(read_text_column(row, "status"), "status");
  w.priority = enum_field<core::WorkOrderPriority>(read_text_column(row, "priority"), "priority");
  w.quantity_to_build =
      parse_decimal_field(read_text_column(row, "quantity_to_build"), kLabel, "quantity_to_build");
  w.quantity_completed = parse_decimal_field(read_text_column(row, "quantity_completed"), kLabel,
                                             "quantity_completed");
  w.scheduled_start = optional_time(row, "scheduled_start");
  w.scheduled_end = optional_time(row, "scheduled_end");
  w.actual_start = optional_time(row, "actual_start");
  w.actual_end = optional_time(row, "actual_end");
  w.notes = read_optional_text_column(row, "notes");
  w.created_at = parse_datetime_field(read_text_column(row, "created_at"), kLabel, "created_at");
  w.updated_at = parse_datetime_field(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return w;
}

// Task rows use the *_text and *_value parse helpers with the task label, so their errors name the
// task table.
core::WorkOrderTask read_task(const Statement& row) {
  core::WorkOrderTask t;
  t.id = parse_uuid_text(read_text_column(row, "id"), kTaskLabel, "id");
  t.work_order_id =
      parse_uuid_text(read_text_column(row, "work_order_id"), kTaskLabel, "work_order_id");
  t.sequence = read_int32_column(row, "sequence");
  t.task_name = read_text_column(row, "task_name");
  t.status =
      parse_enum_column<core::TaskStatus>(read_text_column(row, "status"), kTaskLabel, "status");
  t.estimated_hours = parse_optional_decimal_text(read_optional_text_column(row, "estimated_hours"),
                                                  kTaskLabel, "estimated_hours");
  t.actual_hours = parse_optional_decimal_text(read_optional_text_column(row, "actual_hours"),
                                               kTaskLabel, "actual_hours");
  t.assigned_to = parse_optional_uuid_text(read_optional_text_column(row, "assigned_to"),
                                           kTaskLabel, "assigned_to");
  t.started_at = parse_optional_datetime_value(read_optional_text_column(row, "started_at"),
                                               kTaskLabel, "started_at");
  t.completed_at = parse_optional_datetime_value(read_optional_text_column(row, "completed_at"),
                                                 kTaskLabel, "completed_at");
  t.notes = read_optional_text_column(row, "notes");
  t.created_at = parse_datetime_value(read_text_column(row, "created_at"), kTaskLabel, "created_at");
  t.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kTaskLabel, "updated_at");
  return t;
}

core::WorkOrderMaterial read_material(const Statement& row) {
  core::WorkOrderMaterial m;
  m.id = parse_uuid_text(read_text_column(row, "id"), kMaterialLabel, "id");
  m.work_order_id =
      parse_uuid_text(read_text_column(row, "work_order_id"), kMaterialLabel, "work_order_id");
  m.component_id = parse_optional_uuid_text(read_optional_text_column(row, "component_id"),
                                            kMaterialLabel, "component_id");
  m.component_sku = read_text_column(row, "component_sku");
  m.component_name = read_text_column(row, "component_name");
  m.reserved_quantity = parse_decimal_text(read_text_column(row, "reserved_quantity"),
                                           kMaterialLabel, "reserved_quantity");
  m.consumed_quantity = parse_decimal_text(read_text_column(row, "consumed_quantity"),
                                           kMaterialLabel, "consumed_quantity");
  m.inventory_reservation_id =
      parse_optional_uuid_text(read_optional_text_column(row, "inventory_reservation_id"),
                               kMaterialLabel, "inventory_reservation_id");
  m.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kMaterialLabel, "created_at");
  m.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kMaterialLabel, "updated_at");
  return m;
}

// Runs the select with the given WHERE suffix, which must hold exactly one placeholder; value is
// bound to it. The element type of the result is deduced from what read returns.
template <class Read>
auto rows_where(Connection& conn, std::string_view select, std::string_view where,
                const std::string& value, Read&& read) {
  auto st = conn.prepare(std::string(select) + std::string(where));
  st.bind_text(1, value);
  std::vector<decltype(read(st))> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

// Tasks come back in sequence order; materials come in whatever order the store returns.
std::vector<core::WorkOrderTask> tasks_of(Connection& conn, const base::Uuid& id) {
  return rows_where(conn, kSelectTask, " WHERE work_order_id = ? ORDER BY sequence",
                    id.to_string(), read_task);
}

std::vector<core::WorkOrderMaterial> materials_of(Connection& conn, const base::Uuid& id) {
  return rows_where(conn, kSelectMaterial, " WHERE work_order_id = ?", id.to_string(),
                    read_material);
}

// Gives every work order its tasks and materials, with one query per chunk of ids for each.
void attach_children(Connection& conn, std::vector<core::WorkOrder>& orders) {
  // Maps are keyed by order id text. Each order's id sits in exactly one chunk, so all its tasks
  // come from one query and keep their sequence order.
  std::map<std::string, std::vector<core::WorkOrderTask>> tasks;
  std::map<std::string, std::vector<core::WorkOrderMaterial>> materials;
  for (std::size_t start = 0; start < orders.size(); start += kInChunk) {
    const std::size_t n = std::min(kInChunk, orders.size() - start);
    std::vector<SqlParam> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(uuid_param(orders[start + i].id));
    // The same IN clause and the same bound ids serve both the task query and the material query,
    // so each chunk costs two queries.
    const std::string in = " WHERE work_order_id IN (" + sql_placeholders(n) + ")";
    auto ts = conn.prepare(std::string(kSelectTask) + in + " ORDER BY sequence");
    ts.bind_all(ids);
    while (ts.step()) {
      auto t = read_task(ts);
      tasks[t.work_order_id.to_string()].push_back(std::move(t));
    }
    auto ms = conn.prepare(std::string(kSelectMaterial) + in);
    ms.bind_all(ids);
    while (ms.step()) {
      auto m = read_material(ms);
      materials[m.work_order_id.to_string()].push_back(std::move(m));
    }
  }
  for (auto& w : orders) {
    const std::string key = w.id.to_string();
    // An order with no matching rows keeps the empty vectors left by read_order.
    if (auto it = tasks.find(key); it != tasks.end()) w.tasks = std::move(it->second);
    if (auto it = materials.find(key); it != materials.end()) w.materials = std::move(it->second);
  }
}

// Returns nullopt for an unknown id. The inner scope ends the order statement before the child
// queries run on the same connection.
std::optional<core::WorkOrder> load(Connection& conn, const base::Uuid& id) {
  std::optional<core::WorkOrder> w;
  {
    auto st = conn.prepare(std::string(kSelectOrder) + " WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    w = read_order(st);
  }
  w->tasks = tasks_of(conn, w->id);
  w->materials = materials_of(conn, w->id);
  return w;
}

// Turns a missing order into not_found; the write paths use this to read back what they changed.
core::WorkOrder load_existing(Connection& conn, const base::Uuid& id) {
  auto w = load(conn, id);
  if (!w) throw CommerceError::not_found();
  return std::move(*w);
}

std::vector<core::WorkOrder> load_all(Connection& conn, const std::string& sql,
                                      std::span<const SqlParam> params) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  std::vector<core::WorkOrder> out;
  while (st.step()) out.push_back(read_order(st));
  // Finishes the order statement before attach_children runs its queries on the same connection.
  st.reset();
  attach_children(conn, out);
  return out;
}

// Returns a model built from the input rather than re-read from the store. sequence defaults to 1.
// The literal 'pending' matches the kPending set on the model, and actual_hours, started_at and
// completed_at stay unset.
core::WorkOrderTask insert_task(Connection& conn, const base::Uuid& work_order_id,
                                const core::CreateWorkOrderTask& in, const base::Timestamp& now) {
  core::WorkOrderTask t;
  t.id = base::Uuid::new_v4();
  t.work_order_id = work_order_id;
  t.sequence = in.sequence.value_or(1);
  t.task_name = in.task_name;
  t.status = core::TaskStatus::kPending;
  t.estimated_hours = in.estimated_hours;
  t.assigned_to = in.assigned_to;
  t.notes = in.notes;
  t.created_at = now;
  t.updated_at = now;
  execute(conn,
          "INSERT INTO manufacturing_work_order_tasks (id, work_order_id, sequence, task_name, "
          "status, estimated_hours, assigned_to, notes, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?)",
          {uuid_param(t.id), uuid_param(work_order_id), int_param(t.sequence), t.task_name,
           optional_decimal_param(t.estimated_hours), optional_uuid_param(t.assigned_to),
           optional_text_param(t.notes), timestamp_param(now), timestamp_param(now)});
  return t;
}

// The order and its tasks; `task_clock` gives each task its own reading, else the tasks carry
// the order's instant.
core::WorkOrder insert_order(Connection& conn, const core::CreateWorkOrder& in,
                             const base::Clock& clock, bool task_clock) {
  core::WorkOrder w;
  w.id = base::Uuid::new_v4();
  // The number is drawn from the same clock that then supplies the order's timestamps.
  w.work_order_number = core::work_order_number(clock);
  const base::Timestamp now = clock.now();
  w.product_id = in.product_id;
  w.bom_id = in.bom_id;
  w.work_center_id = in.work_center_id;
  w.assigned_to = in.assigned_to;
  w.priority = in.priority.value_or(core::WorkOrderPriority::kNormal);
  w.quantity_to_build = in.quantity_to_build;
  // The zero here mirrors the '0' literal in the INSERT; status is written as the literal
  // 'planned'.
  w.quantity_completed = base::Decimal();
  w.scheduled_start = in.scheduled_start;
  w.scheduled_end = in.scheduled_end;
  w.notes = in.notes;
  w.created_at = now;
  w.updated_at = now;
  execute(conn,
          "INSERT INTO manufacturing_work_orders (id, work_order_number, product_id, bom_id, "
          "work_center_id, assigned_to, status, priority, quantity_to_build, quantity_completed, "
          "scheduled_start, scheduled_end, notes, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, 'planned', ?, ?, '0', ?, ?, ?, ?, ?)",
          {uuid_param(w.id), w.work_order_number, uuid_param(w.product_id),
           optional_uuid_param(w.bom_id), optional_text_param(w.work_center_id),
           optional_uuid_param(w.assigned_to), enum_param(w.priority),
           decimal_param(w.quantity_to_build), optional_timestamp_param(w.scheduled_start),
           optional_timestamp_param(w.scheduled_end), optional_text_param(w.notes),
           timestamp_param(now), timestamp_param(now)});
  // Tasks are inserted in input order on the caller's connection. With task_clock set, each task
  // reads the clock again; otherwise every task reuses now.
  for (const auto& task : in.tasks) {
    w.tasks.push_back(insert_task(conn, w.id, task, task_clock ? clock.now() : now));
  }
  return w;
}

// Appends one " AND ..." clause per set filter and pushes its parameter in the same order, so
// placeholders and params stay aligned. Callers prefix "WHERE 1=1". list and count share this, so
// a count matches the rows list would filter.
std::string conditions(const core::WorkOrderFilter& f, const base::Clock& clock,
                       std::vector<SqlParam>& params) {
  std::string sql;
  if (f.product_id) {
    sql += " AND product_id = ?";
    params.push_back(uuid_param(*f.product_id));
  }
  if (f.bom_id) {
    sql += " AND bom_id = ?";
    params.push_back(uuid_param(*f.bom_id));
  }
  if (f.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*f.status));
  }
  if (f.priority) {
    sql += " AND priority = ?";
    params.push_back(enum_param(*f.priority));
  }
  if (f.assigned_to) {
    sql += " AND assigned_to = ?";
    params.push_back(uuid_param(*f.assigned_to));
  }
  if (f.work_center_id) {
    sql += " AND work_center_id = ?";
    params.emplace_back(*f.work_center_id);
  }
  // Matches an order whose scheduled_end lies before the current clock reading and whose status is
  // neither completed nor cancelled. For example, an in_progress order due yesterday matches,
  // while one with no scheduled_end never does.
  if (f.overdue_only.value_or(false)) {
    sql +=
        " AND scheduled_end IS NOT NULL AND scheduled_end < ? AND status NOT IN ('completed', "
        "'cancelled')";
    params.push_back(timestamp_param(clock.now()));
  }
  return sql;
}

}  // namespace

// Runs in an immediate transaction with task_clock true, so the order row and its tasks commit
// together.
core::WorkOrder WorkOrderRepository::create(const core::CreateWorkOrder& input) {
  return with_immediate_transaction<SqliteTextErrors>(
      *pool_, [&](Connection& conn) { return insert_order(conn, input, *clock_, true); });
}

std::optional<core::WorkOrder> WorkOrderRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // No transaction: the order row and its children are read by separate statements on one
  // connection.
  return sqlite_text_errors([&] { return load(*conn, id); });
}

// Looks up only the id, then releases the connection before get takes one. If the order disappears
// in between, get returns nullopt.
std::optional<core::WorkOrder> WorkOrderRepository::get_by_number(const std::string& number) {
  std::optional<base::Uuid> id;
  {
    PooledConnection conn = take_connection(*pool_);
    sqlite_text_errors([&] {
      auto st = conn->prepare("SELECT id FROM manufacturing_work_orders WHERE work_order_number = ?");
      st.bind_text(1, number);
      if (st.step()) id = parse_uuid_field(read_text_column(st, "id"), kLabel, "id");
    });
  }
  if (!id) return std::nullopt;
  return get(*id);
}

core::WorkOrder WorkOrderRepository::update(const base::Uuid& id,
                                            const core::UpdateWorkOrder& in) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    // Reads the current row and writes every column back, using the input where it is set and the
    // stored value otherwise. An absent field therefore keeps its value; this path cannot clear a
    // field to NULL.
    const core::WorkOrder w = load_existing(*conn, id);
    const base::Timestamp now = clock_->now();
    execute(*conn,
            "UPDATE manufacturing_work_orders SET status = ?, priority = ?, assigned_to = ?, "
            "work_center_id = ?, scheduled_start = ?, scheduled_end = ?, notes = ?, "
            "updated_at = ? WHERE id = ?",
            {enum_param(in.status.value_or(w.status)), enum_param(in.priority.value_or(w.priority)),
             optional_uuid_param(in.assigned_to ? in.assigned_to : w.assigned_to),
             optional_text_param(in.work_center_id ? in.work_center_id : w.work_center_id),
             optional_timestamp_param(in.scheduled_start ? in.scheduled_start : w.scheduled_start),
             optional_timestamp_param(in.scheduled_end ? in.scheduled_end : w.scheduled_end),
             optional_text_param(in.notes ? in.notes : w.notes), timestamp_param(now),
             uuid_param(id)});
    return load_existing(*conn, id);
  });
}

std::vector<core::WorkOrder> WorkOrderRepository::list(const core::WorkOrderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    std::vector<SqlParam> params;
    // Filter conditions come before the cursor clause, matching the order of their params.
    std::string sql = std::string(kSelectOrder) + " WHERE 1=1" + conditions(filter, *clock_, params);
    if (filter.cursor) {
      // A keyset cursor: the row-value comparison keeps only rows strictly after the last one seen
      // in the (created_at DESC, id DESC) order.
      sql += " AND (created_at, id) < (?, ?)";
      params.emplace_back(filter.cursor->created_at);
      params.emplace_back(filter.cursor->id);
    }
    sql += " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";
    // The limit is clamped. For example, 5,000 becomes 1,000, and no limit means 500.
    params.push_back(int_param(filter.limit ? std::min<uint32_t>(*filter.limit, 1000) : 500));
    // With a cursor, the offset is forced to 0 so rows are not skipped twice.
    params.push_back(int_param(filter.cursor ? 0 : filter.offset.value_or(0)));
    return load_all(*conn, sql, params);
  });
}

// Never deletes rows. It marks the order cancelled and leaves its tasks and materials in place. An
// unknown id changes nothing and raises no error.
void WorkOrderRepository::delete_work_order(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  sqlite_text_errors([&] {
    execute(*conn,
            "UPDATE manufacturing_work_orders SET status = 'cancelled', updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
  });
}

// actual_start is overwritten on every call. For an unknown id the UPDATE matches nothing and
// load_existing throws not_found.
core::WorkOrder WorkOrderRepository::start(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    const SqlParam now = timestamp_param(clock_->now());
    execute(*conn,
            "UPDATE manufacturing_work_orders SET status = 'in_progress', actual_start = ?, "
            "updated_at = ? WHERE id = ?",
            {now, now, uuid_param(id)});
    return load_existing(*conn, id);
  });
}

core::WorkOrder WorkOrderRepository::complete(const base::Uuid& id, const base::Decimal& given,
                                              bool from_float) {
  // Rejects zero and negative quantities before any database work is done.
  if (!(given > base::Decimal())) {
    throw CommerceError::validation_error("Completed quantity must be greater than zero");
  }
  const base::Timestamp now = clock_->now();
  // The read, the arithmetic and the write happen under one write lock, so concurrent completions
  // add up.
  with_write_transaction(*pool_, [&](Connection& conn) {
    auto st = conn.prepare(
        "SELECT quantity_completed, quantity_to_build, actual_end FROM manufacturing_work_orders "
        "WHERE id = ?");
    st.bind_text(1, id.to_string());
    if (!st.step()) throw CommerceError::not_found();
    const base::Decimal done = parse_decimal_field(read_text_column(st, "quantity_completed"),
                                                   kLabel, "quantity_completed");
    const base::Decimal target = parse_decimal_field(read_text_column(st, "quantity_to_build"),
                                                     kLabel, "quantity_to_build");
    // actual_end is kept as raw text so a partial completion writes it back unchanged.
    const auto stored_end = read_optional_text_column(st, "actual_end");
    // Finishes the read before the UPDATE runs on the same connection.
    st.reset();
    // When target minus done is computable, core::settling_amount derives the quantity from given,
    // from_float and that remainder; when the subtraction fails, given is used as is.
    const auto left = target.checked_sub(done);
    const base::Decimal quantity = left ? core::settling_amount(given, from_float, *left) : given;
    const auto total = done.checked_add(quantity);
    if (!total) throw core::decimal_overflow();
    // The order is finished once the total reaches the target. For example, with a target of 10
    // and 6 done, a quantity of 4 gives 10, so the status becomes completed and actual_end is set
    // to now; a quantity of 3 gives 9, so the status becomes partially_completed and actual_end is
    // kept.
    const bool finished = !(*total < target);
    execute(conn,
            "UPDATE manufacturing_work_orders SET quantity_completed = ?, status = ?, "
            "actual_end = ?, updated_at = ? WHERE id = ?",
            {decimal_param(*total), std::string(finished ? "completed" : "partially_completed"),
             finished ? timestamp_param(now) : optional_text_param(stored_end),
             timestamp_param(now), uuid_param(id)});
  });
  // Re-reads after the commit through get, on a fresh connection.
  auto w = get(id);
  if (!w) throw CommerceError::not_found();
  return std::move(*w);
}

// hold, resume and cancel reuse update, changing status alone; they do not check which status the
// order is in now.
core::WorkOrder WorkOrderRepository::hold(const base::Uuid& id) {
  core::UpdateWorkOrder in;
  in.status = core::WorkOrderStatus::kOnHold;
  return update(id, in);
}

core::WorkOrder WorkOrderRepository::resume(const base::Uuid& id) {
  core::UpdateWorkOrder in;
  in.status = core::WorkOrderStatus::kInProgress;
  return update(id, in);
}

core::WorkOrder WorkOrderRepository::cancel(const base::Uuid& id) {
  core::UpdateWorkOrder in;
  in.status = core::WorkOrderStatus::kCancelled;
  return update(id, in);
}

namespace {

// Throws not_found when no task has that id.
core::WorkOrderTask fetch_task(Connection& conn, const base::Uuid& id) {
  auto rows = rows_where(conn, kSelectTask, " WHERE id = ?", id.to_string(), read_task);
  if (rows.empty()) throw CommerceError::not_found();
  return std::move(rows.front());
}

core::WorkOrderMaterial fetch_material(Connection& conn, const base::Uuid& id) {
  auto rows = rows_where(conn, kSelectMaterial, " WHERE id = ?", id.to_string(), read_material);
  if (rows.empty()) throw CommerceError::not_found();
  return std::move(rows.front());
}

}  // namespace

core::WorkOrderTask WorkOrderRepository::add_task(const base::Uuid& work_order_id,
                                                  const core::CreateWorkOrderTask& input) {
  PooledConnection conn = take_connection(*pool_);
  // The task's created_at and updated_at share one clock reading, and its status starts as
  // pending.
  return sqlite_text_errors([&] { return insert_task(*conn, work_order_id, input, clock_->now()); });
}

core::WorkOrderTask WorkOrderRepository::update_task(const base::Uuid& id,
                                                     const core::UpdateWorkOrderTask& in) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    // Merges the input into the stored task: set fields overwrite, unset ones keep their stored
    // values, and every column is written back.
    core::WorkOrderTask t = fetch_task(*conn, id);
    if (in.sequence) t.sequence = *in.sequence;
    if (in.task_name) t.task_name = *in.task_name;
    if (in.status) t.status = *in.status;
    if (in.estimated_hours) t.estimated_hours = in.estimated_hours;
    if (in.actual_hours) t.actual_hours = in.actual_hours;
    if (in.assigned_to) t.assigned_to = in.assigned_to;
    if (in.started_at) t.started_at = in.started_at;
    if (in.completed_at) t.completed_at = in.completed_at;
    if (in.notes) t.notes = in.notes;
    execute(*conn,
            "UPDATE manufacturing_work_order_tasks SET sequence = ?, task_name = ?, status = ?, "
            "estimated_hours = ?, actual_hours = ?, assigned_to = ?, started_at = ?, "
            "completed_at = ?, notes = ?, updated_at = ? WHERE id = ?",
            {int_param(t.sequence), t.task_name, enum_param(t.status),
             optional_decimal_param(t.estimated_hours), optional_decimal_param(t.actual_hours),
             optional_uuid_param(t.assigned_to), optional_timestamp_param(t.started_at),
             optional_timestamp_param(t.completed_at), optional_text_param(t.notes),
             timestamp_param(clock_->now()), uuid_param(id)});
    return fetch_task(*conn, id);
  });
}

// Removes the task row outright, unlike delete_work_order, which only changes status.
void WorkOrderRepository::delete_task(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  sqlite_text_errors([&] {
    execute(*conn, "DELETE FROM manufacturing_work_order_tasks WHERE id = ?", {uuid_param(id)});
  });
}

std::vector<core::WorkOrderTask> WorkOrderRepository::get_tasks(const base::Uuid& work_order_id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] { return tasks_of(*conn, work_order_id); });
}

// started_at is overwritten on every call. fetch_task throws not_found after an UPDATE that
// matched nothing.
core::WorkOrderTask WorkOrderRepository::start_task(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    const SqlParam now = timestamp_param(clock_->now());
    execute(*conn,
            "UPDATE manufacturing_work_order_tasks SET status = 'in_progress', started_at = ?, "
            "updated_at = ? WHERE id = ?",
            {now, now, uuid_param(id)});
    return fetch_task(*conn, id);
  });
}

// actual_hours is written straight from the argument rather than merged with the stored value.
core::WorkOrderTask WorkOrderRepository::complete_task(
    const base::Uuid& id, const std::optional<base::Decimal>& actual_hours) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    const SqlParam now = timestamp_param(clock_->now());
    execute(*conn,
            "UPDATE manufacturing_work_order_tasks SET status = 'completed', actual_hours = ?, "
            "completed_at = ?, updated_at = ? WHERE id = ?",
            {optional_decimal_param(actual_hours), now, now, uuid_param(id)});
    return fetch_task(*conn, id);
  });
}

core::WorkOrderMaterial WorkOrderRepository::add_material(
    const base::Uuid& work_order_id, const core::CreateWorkOrderMaterial& in) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    // Returns the model as built, without reading it back. consumed_quantity zero mirrors the '0'
    // literal, and inventory_reservation_id stays unset.
    core::WorkOrderMaterial m;
    m.id = base::Uuid::new_v4();
    m.work_order_id = work_order_id;
    m.component_id = in.component_id;
    m.component_sku = in.component_sku;
    m.component_name = in.component_name;
    m.reserved_quantity = in.reserved_quantity;
    m.consumed_quantity = base::Decimal();
    m.created_at = clock_->now();
    m.updated_at = m.created_at;
    execute(*conn,
            "INSERT INTO manufacturing_work_order_materials (id, work_order_id, component_id, "
            "component_sku, component_name, reserved_quantity, consumed_quantity, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, '0', ?, ?)",
            {uuid_param(m.id), uuid_param(work_order_id), optional_uuid_param(m.component_id),
             m.component_sku, m.component_name, decimal_param(m.reserved_quantity),
             timestamp_param(m.created_at), timestamp_param(m.updated_at)});
    return m;
  });
}

core::WorkOrderMaterial WorkOrderRepository::consume_material(const base::Uuid& id,
                                                              const base::Decimal& quantity) {
  // Read, add and write under one write lock, so concurrent consumptions add up.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    return sqlite_text_errors([&] {
      const core::WorkOrderMaterial m = fetch_material(conn, id);
      // Adds the quantity to the stored amount. For example, 2 consumed plus 3 gives 5; if the sum
      // overflows, decimal_overflow is thrown and nothing is written.
      const auto total = m.consumed_quantity.checked_add(quantity);
      if (!total) throw core::decimal_overflow();
      execute(conn,
              "UPDATE manufacturing_work_order_materials SET consumed_quantity = ?, "
              "updated_at = ? WHERE id = ?",
              {decimal_param(*total), timestamp_param(clock_->now()), uuid_param(id)});
      return fetch_material(conn, id);
    });
  });
}

std::vector<core::WorkOrderMaterial> WorkOrderRepository::get_materials(
    const base::Uuid& work_order_id) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] { return materials_of(*conn, work_order_id); });
}

int64_t WorkOrderRepository::count(const core::WorkOrderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return sqlite_text_errors([&] {
    std::vector<SqlParam> params;
    // Uses the same conditions as list but ignores cursor, limit and offset.
    const std::string sql = "SELECT COUNT(*) FROM manufacturing_work_orders WHERE 1=1" +
                            conditions(filter, *clock_, params);
    return query_int64(*conn, sql, params);
  });
}

BatchResult<core::WorkOrder> WorkOrderRepository::create_batch(
    const std::vector<core::CreateWorkOrder>& inputs) {
  // Each item goes through create in its own transaction, so one failure does not undo the others.
  // It passes no_batch_id where update_batch passes each item's id text.
  return run_per_item<core::WorkOrder>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::WorkOrder> WorkOrderRepository::create_many(
    const std::vector<core::CreateWorkOrder>& inputs) {
  // Passes task_clock false, so each order's tasks carry that order's instant.
  return run_atomic<core::WorkOrder>(*pool_, inputs,
                                     [&](Connection& conn, const core::CreateWorkOrder& in) {
                                       return insert_order(conn, in, *clock_, false);
                                     });
}

BatchResult<core::WorkOrder> WorkOrderRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdateWorkOrder>>& items) {
  return run_per_item<core::WorkOrder>(
      items.size(), [&](std::size_t i) { return update(items[i].first, items[i].second); },
      [&](std::size_t i) -> std::optional<std::string> { return items[i].first.to_string(); });
}

std::vector<core::WorkOrder> WorkOrderRepository::update_many(
    const std::vector<std::pair<base::Uuid, core::UpdateWorkOrder>>& items) {
  return run_atomic<core::WorkOrder>(
      *pool_, items, [&](Connection& conn, const std::pair<base::Uuid, core::UpdateWorkOrder>& item) {
        const auto& [id, in] = item;
        const base::Timestamp now = clock_->now();
        auto st = conn.prepare(
            "SELECT status, priority, assigned_to, work_center_id, scheduled_start, scheduled_end "
            "FROM manufacturing_work_orders WHERE id = ?");
        st.bind_text(1, id.to_string());
        if (!st.step()) throw CommerceError::not_found();
        // An absent field writes the stored text back byte for byte.
        auto stored = [&](std::string_view column) {
          return optional_text_param(read_optional_text_column(st, column));
        };
        // The params follow the placeholder order of the UPDATE below. notes is bound even when
        // unset, because COALESCE there keeps the stored notes on NULL.
        std::vector<SqlParam> params{
            in.status ? enum_param(*in.status) : stored("status"),
            in.priority ? enum_param(*in.priority) : stored("priority"),
            in.assigned_to ? uuid_param(*in.assigned_to) : stored("assigned_to"),
            in.work_center_id ? SqlParam(*in.work_center_id) : stored("work_center_id"),
            in.scheduled_start ? timestamp_param(*in.scheduled_start) : stored("scheduled_start"),
            in.scheduled_end ? timestamp_param(*in.scheduled_end) : stored("scheduled_end"),
            optional_text_param(in.notes),
            timestamp_param(now),
            uuid_param(id)};
        // Reset only after params are built, because stored() reads from the current row of st.
        st.reset();
        execute(conn,
                "UPDATE manufacturing_work_orders SET status = ?, priority = ?, assigned_to = ?, "
                "work_center_id = ?, scheduled_start = ?, scheduled_end = ?, "
                "notes = COALESCE(?, notes), updated_at = ? WHERE id = ?",
                params);
        // Read back before COMMIT, so a reported failure never follows committed updates.
        return load_existing(conn, id);
      });
}

// Each id goes through delete_work_order separately and is reported as the item's result.
BatchResult<base::Uuid> WorkOrderRepository::delete_batch(const std::vector<base::Uuid>& ids) {
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        delete_work_order(ids[i]);
        return ids[i];
      },
      batch_id_of(ids));
}

void WorkOrderRepository::delete_many(const std::vector<base::Uuid>& ids) {
  // Marks every listed id cancelled with one clock reading, as delete_work_order does for a single
  // id.
  set_status_by_ids(*pool_, "manufacturing_work_orders", "cancelled", clock_->now(), ids);
}

std::vector<core::WorkOrder> WorkOrderRepository::get_many(const std::vector<base::Uuid>& ids) {
  // The size check runs before the empty shortcut, which returns without taking a connection.
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    const auto params = id_params(ids);
    // The IN query returns only ids that exist, in store order; unknown ids are simply absent from
    // the result.
    return load_all(*conn,
                    std::string(kSelectOrder) + " WHERE id IN (" + sql_placeholders(ids.size()) + ")",
                    params);
  });
}

}  // namespace veltrane::db
