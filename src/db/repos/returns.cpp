/*
 * Stores returns and their lines: creates them after checking each line against its order line and
 * what has already been returned, reads them singly, by filter or by id list, and moves them
 * through statuses. `create` first looks for a stored return with the same idempotency key and
 * replays it when the request matches. Otherwise it writes through `insert_return` inside an
 * immediate transaction and reloads the result. Moves that depend on the current status go through
 * `guarded_status_change`, which checks and writes in one write transaction with the checked
 * status in the WHERE clause, while `update` and `cancel` write with no status check. List and
 * batch reads fetch the return rows first and then fill in every return's lines with one IN query.
 * Batch calls either run each item on its own and report per item, or run all of them through
 * `run_atomic`.
 */
#include "db/repos/returns.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/batch_shapes.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

namespace {

constexpr std::string_view kLabel = "return";
constexpr std::string_view kItemLabel = "return_item";
// The text stops at `WHERE return_id` with no operator, so each caller appends either " = ?" for
// one return or " IN (...)" for many.
constexpr std::string_view kItemColumns =
    "SELECT id, return_id, order_item_id, sku, name, quantity, condition, refund_amount\n"
    "            FROM return_items WHERE return_id";

// Gives only the return row, with `items` left as `read_return_row` produced them, and gives
// nullopt when no row has that id.
std::optional<core::Return> select_return_by_id(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM returns WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_return_row(st);
}

// The query has no ORDER BY, so the lines come back in whatever order the database yields them.
std::vector<core::ReturnItem> read_items(Connection& conn, const std::string& id) {
  auto st = conn.prepare(std::string(kItemColumns) + " = ?");
  st.bind_text(1, id);
  std::vector<core::ReturnItem> items;
  while (st.step()) items.push_back(read_return_item_row(st));
  return items;
}

// Unlike `get`, a missing return is an error here. This is used where the return must exist, such
// as right after it has been written or updated.
core::Return load(Connection& conn, const base::Uuid& id) {
  std::optional<core::Return> r = select_return_by_id(conn, id.to_string());
  if (!r) throw CommerceError(CommerceError::ReturnNotFound{id});
  r->items = read_items(conn, id.to_string());
  return std::move(*r);
}

// The lines of every listed return in one statement, each given its own.
void attach_items(Connection& conn, std::vector<core::Return>& returns) {
  // Skipping the query here avoids building "IN ()", which is not valid SQL.
  if (returns.empty()) return;
  std::vector<SqlParam> ids;
  for (const auto& r : returns) ids.push_back(uuid_param(r.id));
  auto st = conn.prepare(std::string(kItemColumns) + " IN (" + sql_placeholders(ids.size()) + ")");
  st.bind_all(ids);
  std::unordered_map<std::string, std::vector<core::ReturnItem>> groups;
  while (st.step()) groups[read_text_column(st, "return_id")].push_back(read_return_item_row(st));
  for (auto& r : returns) {
    auto it = groups.find(r.id.to_string());
    // A return with no matching lines keeps the items it already had, which are empty after
    // `read_return_row`.
    if (it != groups.end()) r.items = it->second;
  }
}

// Refuses an empty line list and any quantity below 1. A line with quantity 0, for example, fails
// with "...must be positive, got 0".
void check_items(const core::CreateReturn& input) {
  if (input.items.empty()) {
    throw CommerceError::validation_error("Return must have at least one item");
  }
  for (const auto& item : input.items) {
    if (item.quantity < 1) {
      throw CommerceError::validation_error("Return item quantity must be positive, got " +
                                            std::to_string(item.quantity));
    }
  }
}

// The order line's values that the return line copies. `unit_price` stays as stored text until the
// refund is priced.
struct EligibleItem {
  std::string sku;
  std::string name;
  std::string unit_price;
};

// Checks three things: the order item exists, it belongs to `order_id`, and the requested amount
// plus what is already returned stays within the ordered amount. Returns that are rejected or
// cancelled are not counted. For example, with 5 ordered, 3 already returned and 3 requested, the
// total is 6, which is over 5, so the request fails with "only 2 remain returnable".
EligibleItem check_return_item_eligibility(Connection& conn, const std::string& order_id,
                                           const std::string& order_item_id, int32_t requested) {
  EligibleItem item;
  std::string item_order;
  int64_t ordered = 0;
  {
    auto st = conn.prepare(
        "SELECT sku, name, unit_price, order_id, quantity FROM order_items WHERE id = ?");
    st.bind_text(1, order_item_id);
    if (!st.step()) {
      throw CommerceError::validation_error("Order item " + order_item_id + " not found");
    }
    item.sku = st.column_text(0);
    item.name = st.column_text(1);
    item.unit_price = st.column_text(2);
    item_order = st.column_text(3);
    ordered = st.column_int64(4);
  }
  if (item_order != order_id) {
    throw CommerceError::validation_error("Order item " + order_item_id +
                                          " does not belong to order " + order_id);
  }
  const int64_t already = query_int64(conn,
                                      "SELECT COALESCE(SUM(ri.quantity), 0) FROM return_items ri\n"
                                      "            JOIN returns r ON ri.return_id = r.id\n"
                                      "            WHERE ri.order_item_id = ? AND r.status NOT "
                                      "IN ('rejected', 'cancelled')",
                                      {order_item_id});
  // The cast keeps the sum in 64 bits so a large request cannot wrap around.
  if (static_cast<int64_t>(requested) + already > ordered) {
    throw CommerceError::validation_error(
        "Cannot return " + std::to_string(requested) + " of order item " + order_item_id +
        ": only " + std::to_string(ordered - already) + " remain returnable (" +
        std::to_string(ordered) + " ordered, " + std::to_string(already) + " already returned)");
  }
  return item;
}

// Writes one return and its lines on `conn`, inside the caller's transaction, and gives the
// record as written.
core::Return insert_return(Connection& conn, const core::CreateReturn& input,
                           const base::Timestamp& now) {
  core::Return r;
  r.id = base::Uuid::new_v4();
  const std::string id = r.id.to_string();
  const std::string order_id = input.order_id.to_string();
  const std::string time = datetime_to_rfc3339(now);
  std::string customer_id;
  // Any SqliteError from this lookup becomes OrderNotFound, including the `no_rows` thrown when
  // the order does not exist.
  try {
    auto st = conn.prepare("SELECT customer_id FROM orders WHERE id = ?");
    st.bind_text(1, order_id);
    if (!st.step()) throw SqliteError::no_rows();
    customer_id = st.column_text(0);
  } catch (const SqliteError&) {
    throw CommerceError(CommerceError::OrderNotFound{input.order_id});
  }
  // The row starts as 'requested' with no `refund_amount`. The amount is set below, once the lines
  // have been written.
  execute(conn,
          "INSERT INTO returns (id, order_id, customer_id, status, reason, reason_details, "
          "idempotency_key, notes, created_at, updated_at)\n"
          "            VALUES (?, ?, ?, 'requested', ?, ?, ?, ?, ?, ?)",
          {id, order_id, customer_id, enum_param(input.reason),
           optional_text_param(input.reason_details), optional_text_param(input.idempotency_key),
           optional_text_param(input.notes), time, time});
  // Each line is checked after the earlier lines have been inserted on the same connection, so
  // lines on the same order item add up. With 4 ordered and lines of 3 then 2, the second check
  // sees 3 already returned, and 3+2 > 4 is refused.
  for (const auto& line : input.items) {
    core::ReturnItem item;
    item.id = base::Uuid::new_v4();
    item.return_id = r.id;
    item.order_item_id = line.order_item_id;
    const std::string order_item_id = line.order_item_id.to_string();
    EligibleItem eligible =
        check_return_item_eligibility(conn, order_id, order_item_id, line.quantity);
    const base::Decimal price =
        parse_decimal_field(eligible.unit_price, "order_item", "unit_price");
    // The refund is the unit price times the quantity. A unit price of 12.50 with quantity 3 gives
    // 37.50.
    item.refund_amount =
        core::with_decimal_errors([&] { return price * base::Decimal::from_i64(line.quantity); });
    item.sku = std::move(eligible.sku);
    item.name = std::move(eligible.name);
    item.quantity = line.quantity;
    // A missing condition defaults to kNew. `same_request` applies the same default when it
    // compares requests.
    item.condition = line.condition.value_or(core::ItemCondition::kNew);
    execute(conn,
            "INSERT INTO return_items (id, return_id, order_item_id, sku, name, quantity, "
            "condition, refund_amount)\n"
            "            VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {uuid_param(item.id), id, order_item_id, item.sku, item.name, int_param(item.quantity),
             enum_param(item.condition), decimal_param(item.refund_amount)});
    r.items.push_back(std::move(item));
  }
  // The total is summed from the stored line rows rather than from the lines in memory.
  const std::array<SqlParam, 1> sum_params{SqlParam(id)};
  const base::Decimal total =
      sum_decimal_query(conn, "SELECT refund_amount FROM return_items WHERE return_id = ?",
                        sum_params, kItemLabel, "refund_amount");
  execute(conn, "UPDATE returns SET refund_amount = ? WHERE id = ?", {decimal_param(total), id});
  // The customer id is parsed only after the writes, so a malformed stored value raises a database
  // error at this point.
  std::string uuid_error;
  const std::optional<base::Uuid> customer = base::Uuid::parse(customer_id, &uuid_error);
  if (!customer) {
    throw CommerceError::database_error("Invalid UUID for return.customer_id: '" + customer_id +
                                        "' - " + uuid_error);
  }
  r.customer_id = *customer;
  r.order_id = input.order_id;
  r.status = core::ReturnStatus::kRequested;
  r.reason = input.reason;
  r.reason_details = input.reason_details;
  r.refund_amount = total;
  r.notes = input.notes;
  r.idempotency_key = input.idempotency_key;
  // Version 1 matches what `read_return_row` assumes when the column is null.
  r.version = 1;
  r.created_at = now;
  r.updated_at = now;
  return r;
}

// The same request as the one that stored `stored`: order, reason and lines.
bool same_request(const core::Return& stored, const core::CreateReturn& input) {
  // The comparison ignores reason details and notes, and it matches lines by position. The same
  // lines given in a different order count as a different request.
  if (stored.order_id != input.order_id || stored.reason != input.reason) return false;
  if (stored.items.size() != input.items.size()) return false;
  for (std::size_t i = 0; i < input.items.size(); ++i) {
    const auto& a = stored.items[i];
    const auto& b = input.items[i];
    if (a.order_item_id != b.order_item_id || a.quantity != b.quantity ||
        a.condition != b.condition.value_or(core::ItemCondition::kNew)) {
      return false;
    }
  }
  return true;
}

// Uses its own pooled connection, outside the transaction that `create` opens afterwards.
std::optional<core::Return> find_by_key(ConnectionPool& pool, const std::string& key) {
  PooledConnection conn = take_connection(pool);
  return mapped([&]() -> std::optional<core::Return> {
    auto st = conn->prepare("SELECT * FROM returns WHERE idempotency_key = ?");
    st.bind_text(1, key);
    if (!st.step()) return std::nullopt;
    core::Return r = read_return_row(st);
    r.items = read_items(*conn, r.id.to_string());
    return r;
  });
}

// "UPDATE returns SET ..." with the given changes; `bump_version` adds one to `version`.
// Gives the number of rows changed.
int64_t write_update(Connection& conn, const base::Uuid& id, const core::UpdateReturn& changes,
                     const std::string& time, bool bump_version,
                     std::optional<core::ReturnStatus> expected_status = std::nullopt) {
  // `updated_at` is always set, so even an empty change touches the row. `conn.changes()` is then
  // 1 for an existing id and 0 for a missing one.
  std::vector<std::string> sets{"updated_at = ?"};
  std::vector<SqlParam> params{time};
  if (bump_version) sets.emplace_back("version = version + 1");
  if (changes.status) {
    sets.emplace_back("status = ?");
    params.push_back(enum_param(*changes.status));
  }
  if (changes.tracking_number) {
    sets.emplace_back("tracking_number = ?");
    params.push_back(*changes.tracking_number);
  }
  if (changes.refund_amount) {
    sets.emplace_back("refund_amount = ?");
    params.push_back(decimal_param(*changes.refund_amount));
  }
  if (changes.refund_method) {
    sets.emplace_back("refund_method = ?");
    params.push_back(*changes.refund_method);
  }
  if (changes.notes) {
    sets.emplace_back("notes = ?");
    params.push_back(*changes.notes);
  }
  std::string sql = "UPDATE returns SET ";
  // For example, a status with notes and `bump_version` builds "UPDATE returns SET updated_at = ?,
  // version = version + 1, status = ?, notes = ? WHERE id = ?". The version term adds no
  // parameter, so the parameters stay in the same order as the placeholders.
  for (std::size_t i = 0; i < sets.size(); ++i) sql += (i ? ", " : "") + sets[i];
  sql += " WHERE id = ?";
  params.push_back(uuid_param(id));
  // With an expected status the write acts as a compare-and-set: it changes 0 rows if the status
  // moved after it was read.
  if (expected_status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*expected_status));
  }
  auto st = conn.prepare(sql);
  st.bind_all(params);
  st.run();
  return conn.changes();
}

}  // namespace

// Reads columns by name, so it works with "SELECT *" whatever the column order.
core::Return read_return_row(const Statement& row) {
  core::Return r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.order_id = parse_uuid_text(read_text_column(row, "order_id"), kLabel, "order_id");
  r.customer_id = parse_uuid_text(read_text_column(row, "customer_id"), kLabel, "customer_id");
  r.status =
      parse_enum_column<core::ReturnStatus>(read_text_column(row, "status"), kLabel, "status");
  r.reason =
      parse_enum_column<core::ReturnReason>(read_text_column(row, "reason"), kLabel, "reason");
  r.reason_details = read_optional_text_column(row, "reason_details");
  r.idempotency_key = read_optional_text_column(row, "idempotency_key");
  r.refund_amount = parse_optional_decimal_text(read_optional_text_column(row, "refund_amount"),
                                                kLabel, "refund_amount");
  r.refund_method = read_optional_text_column(row, "refund_method");
  r.tracking_number = read_optional_text_column(row, "tracking_number");
  r.notes = read_optional_text_column(row, "notes");
  // A null version reads as 1.
  r.version = read_optional_integer_column(row, "version") ? read_int32_column(row, "version") : 1;
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

core::ReturnItem read_return_item_row(const Statement& row) {
  core::ReturnItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.return_id = parse_uuid_text(read_text_column(row, "return_id"), kItemLabel, "return_id");
  i.order_item_id =
      parse_uuid_text(read_text_column(row, "order_item_id"), kItemLabel, "order_item_id");
  i.sku = read_text_column(row, "sku");
  i.name = read_text_column(row, "name");
  i.quantity = read_int32_column(row, "quantity");
  i.condition = parse_enum_column<core::ItemCondition>(read_text_column(row, "condition"),
                                                       kItemLabel, "condition");
  i.refund_amount =
      parse_decimal_text(read_text_column(row, "refund_amount"), kItemLabel, "refund_amount");
  return i;
}

// A stored return with the same key is replayed before any validation. It is returned as stored,
// even if its status has since changed.
core::Return ReturnRepository::create(const core::CreateReturn& input) {
  if (input.idempotency_key) {
    if (auto stored = find_by_key(*pool_, *input.idempotency_key)) {
      if (!same_request(*stored, input)) {
        throw CommerceError::conflict("idempotency key already used for a different return");
      }
      return std::move(*stored);
    }
  }
  // Line rules are checked before the transaction opens, and the clock is read once, so the return
  // and its lines share one timestamp.
  check_items(input);
  const base::Timestamp now = clock_->now();
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Return written = insert_return(conn, input, now);
    // Reloads so that the result is the stored row as read back, not the record `insert_return`
    // built in memory.
    return load(conn, written.id);
  });
}

// Two reads on one connection with no transaction between them.
std::optional<core::Return> ReturnRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Return> {
    std::optional<core::Return> r = select_return_by_id(*conn, id.to_string());
    if (r) r->items = read_items(*conn, id.to_string());
    return r;
  });
}

// Bumps the version and writes without any status check. A missing id changes no row, and `load`
// then throws ReturnNotFound.
core::Return ReturnRepository::update(const base::Uuid& id, const core::UpdateReturn& changes) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    write_update(*conn, id, changes, time, true);
    return load(*conn, id);
  });
}

namespace {

// The filter's conditions, shared by the list and the count.
void append_conditions(const core::ReturnFilter& filter, std::string& sql,
                       std::vector<SqlParam>& params) {
  // Each condition adds " AND ..." together with its parameter, in the same order, so `list` and
  // `count` bind the same way.
  if (filter.order_id) {
    sql += " AND order_id = ?";
    params.push_back(uuid_param(*filter.order_id));
  }
  if (filter.customer_id) {
    sql += " AND customer_id = ?";
    params.push_back(uuid_param(*filter.customer_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.reason) {
    sql += " AND reason = ?";
    params.push_back(enum_param(*filter.reason));
  }
  // Both date bounds are inclusive.
  if (filter.created_from) {
    sql += " AND created_at >= ?";
    params.push_back(timestamp_param(*filter.created_from));
  }
  if (filter.created_to) {
    sql += " AND created_at <= ?";
    params.push_back(timestamp_param(*filter.created_to));
  }
}

}  // namespace

std::vector<core::Return> ReturnRepository::list(const core::ReturnFilter& filter) {
  // "WHERE 1=1" lets every optional condition begin with AND.
  std::string sql = "SELECT * FROM returns WHERE 1=1";
  std::vector<SqlParam> params;
  append_conditions(filter, sql, params);
  // Keyset paging: the row-value comparison with the descending order picks up just after the
  // cursor's row. The offset is ignored when a cursor is given.
  if (filter.cursor) {
    sql += " AND (created_at, id) < (?, ?)";
    params.push_back(filter.cursor->created_at);
    params.push_back(filter.cursor->id);
  }
  sql += " ORDER BY created_at DESC, id DESC";
  append_limit_offset(sql, filter.limit, filter.cursor ? std::nullopt : filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::Return> returns;
    {
      auto st = conn->prepare(sql);
      st.bind_all(params);
      while (st.step()) returns.push_back(read_return_row(st));
    }
    // Lines are fetched for the whole page in one query instead of one query per return.
    attach_items(*conn, returns);
    return returns;
  });
}

core::Return ReturnRepository::guarded_status_change(
    const base::Uuid& id, std::initializer_list<core::ReturnStatus> allowed,
    const core::UpdateReturn& changes, bool approval_error) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  // The check and the write share one write transaction, and the write names the status it
  // checked, so two processes can never both move one return.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    std::optional<core::Return> current = select_return_by_id(conn, id.to_string());
    if (!current) throw CommerceError(CommerceError::ReturnNotFound{id});
    // `approval_error` chooses between ReturnCannotBeApproved, used by approve and reject, and
    // not_permitted, used by complete.
    if (std::find(allowed.begin(), allowed.end(), current->status) == allowed.end()) {
      const std::string status(core::enum_text(current->status));
      if (approval_error) throw CommerceError(CommerceError::ReturnCannotBeApproved{status});
      throw CommerceError::not_permitted("Return cannot be completed in status: " + status);
    }
    // Any count other than 1 means the row's status no longer matched what was read, and it is
    // reported as a conflict.
    if (write_update(conn, id, changes, time, true, current->status) != 1) {
      throw CommerceError::conflict("return " + id.to_string() + " changed while being updated");
    }
    return load(conn, id);
  });
}

core::Return ReturnRepository::approve(const base::Uuid& id) {
  return guarded_status_change(id, {core::ReturnStatus::kRequested},
                               {.status = core::ReturnStatus::kApproved}, true);
}

core::Return ReturnRepository::reject(const base::Uuid& id, const std::string& reason) {
  // The rejection reason is written into `notes`, replacing any earlier notes.
  return guarded_status_change(id, {core::ReturnStatus::kRequested},
                               {.status = core::ReturnStatus::kRejected, .notes = reason}, true);
}

core::Return ReturnRepository::complete(const base::Uuid& id) {
  // Completion is allowed only from received or inspecting.
  return guarded_status_change(id, {core::ReturnStatus::kReceived, core::ReturnStatus::kInspecting},
                               {.status = core::ReturnStatus::kCompleted}, false);
}

core::Return ReturnRepository::cancel(const base::Uuid& id) {
  // Goes through `update`, so it applies from any status and has no compare-and-set.
  return update(id, {.status = core::ReturnStatus::kCancelled});
}

// Uses the same conditions as `list` but no cursor, limit or offset.
int64_t ReturnRepository::count(const core::ReturnFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM returns WHERE 1=1";
  std::vector<SqlParam> params;
  append_conditions(filter, sql, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

BatchResult<core::Return> ReturnRepository::create_batch(
    const std::vector<core::CreateReturn>& inputs) {
  // Each input runs the full `create` in its own transaction, so one failure does not stop the
  // rest.
  return run_per_item<core::Return>(
      inputs.size(), [&](std::size_t i) { return create(inputs[i]); }, no_batch_id);
}

std::vector<core::Return> ReturnRepository::create_batch_atomic(
    const std::vector<core::CreateReturn>& inputs) {
  check_batch_size(inputs.size());
  // Every input meets create's checks before anything is written, so no zero or negative
  // quantity can lower what an order line has had returned.
  for (const auto& input : inputs) check_items(input);
  // Unlike `create`, inputs go straight to `insert_return`, so no stored idempotency key is looked
  // up. The clock is read once per input.
  return run_atomic<core::Return>(*pool_, inputs,
                                  [&](Connection& conn, const core::CreateReturn& input) {
                                    return insert_return(conn, input, clock_->now());
                                  });
}

BatchResult<core::Return> ReturnRepository::update_batch(
    const std::vector<std::pair<base::Uuid, core::UpdateReturn>>& updates) {
  return run_per_item<core::Return>(
      updates.size(), [&](std::size_t i) { return update(updates[i].first, updates[i].second); },
      batch_pair_id_of(updates));
}

std::vector<core::Return> ReturnRepository::update_batch_atomic(
    const std::vector<std::pair<base::Uuid, core::UpdateReturn>>& updates) {
  // The version is not bumped here, unlike in `update`. Rows are read without their lines inside
  // the transaction.
  std::vector<core::Return> out = run_atomic<core::Return>(
      *pool_, updates, [&](Connection& conn, const std::pair<base::Uuid, core::UpdateReturn>& u) {
        const std::string time = datetime_to_rfc3339(clock_->now());
        // Because `updated_at` is always set, 0 changed rows can only mean the id does not exist.
        if (write_update(conn, u.first, u.second, time, false) == 0) {
          throw CommerceError(CommerceError::ReturnNotFound{u.first});
        }
        std::optional<core::Return> r = select_return_by_id(conn, u.first.to_string());
        if (!r) throw CommerceError(CommerceError::ReturnNotFound{u.first});
        return std::move(*r);
      });
  // An empty result skips opening a connection and building an "IN ()" query.
  if (out.empty()) return out;
  PooledConnection conn = take_connection(*pool_);
  // Lines are attached after the transaction, on a separate connection.
  mapped([&] { attach_items(*conn, out); });
  return out;
}

BatchResult<base::Uuid> ReturnRepository::delete_batch(const std::vector<base::Uuid>& ids) {
  // Each id is deleted in its own transaction, lines before the return. A missing id deletes
  // nothing and is still reported back.
  return run_per_item<base::Uuid>(
      ids.size(),
      [&](std::size_t i) {
        with_immediate_transaction(*pool_, [&](Connection& conn) {
          execute(conn, "DELETE FROM return_items WHERE return_id = ?", {uuid_param(ids[i])});
          execute(conn, "DELETE FROM returns WHERE id = ?", {uuid_param(ids[i])});
        });
        return ids[i];
      },
      batch_id_of(ids));
}

void ReturnRepository::delete_batch_atomic(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  // The size check runs first, and an empty list then returns before "IN ()" could be built.
  if (ids.empty()) return;
  with_immediate_transaction(*pool_, [&](Connection& conn) {
    const std::vector<SqlParam> params = id_params(ids);
    const std::string in = " IN (" + sql_placeholders(ids.size()) + ")";
    execute(conn, "DELETE FROM return_items WHERE return_id" + in, params);
    execute(conn, "DELETE FROM returns WHERE id" + in, params);
  });
}

// The results come in the database's order. Missing ids are simply absent, and a repeated id
// yields one row.
std::vector<core::Return> ReturnRepository::get_batch(const std::vector<base::Uuid>& ids) {
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::Return> returns;
    {
      auto st =
          conn->prepare("SELECT * FROM returns WHERE id IN (" + sql_placeholders(ids.size()) + ")");
      st.bind_all(id_params(ids));
      while (st.step()) returns.push_back(read_return_row(st));
    }
    attach_items(*conn, returns);
    return returns;
  });
}

}  // namespace veltrane::db
