/*
 * Stores backorders and their fulfilment and allocation records in SQL tables and reads them back;
 * each public method takes a pooled connection or a transaction from pool_. Rows are decoded
 * column by column into core models: a non-null column must be stored as text, and quantities are
 * decimal strings that are parsed exactly. Creation sets quantity_remaining to the ordered
 * quantity and quantity_fulfilled to zero. fulfill then moves quantity from remaining to fulfilled
 * under a write transaction and sets the status to partially fulfilled or fulfilled. Allocations
 * reserve stock against a backorder and later become released, confirmed or expired, while the
 * summaries count and sum only open backorders.
 */
#include "db/repos/backorders.h"

#include "core/decimal_guard.h"
#include "core/document_numbers.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

// Callers append their own WHERE or ORDER BY text to this string, so it ends at the table name.
// Its column order is the index order that read_backorder_row reads, so the two must change
// together.
const std::string_view kBackorderSelect =
    "SELECT id, backorder_number, order_id, order_line_id, customer_id, sku,\n"
    "       quantity_ordered, quantity_fulfilled, quantity_remaining, status, priority,\n"
    "       expected_date, promised_date, source_location_id, notes, created_at, updated_at\n"
    "FROM backorders";

namespace {

using core::CommerceError;

// The three labels are passed with a column name to the parse helpers, so a bad value names the
// record kind it came from.
constexpr std::string_view kLabel = "backorder";
constexpr std::string_view kFulfillmentLabel = "backorder_fulfillment";
constexpr std::string_view kAllocationLabel = "backorder_allocation";
// A predicate for open backorders, meaning any that are neither fulfilled nor cancelled. It is
// spliced into the summary and overdue queries as literal SQL and binds no parameter.
constexpr std::string_view kOpen = "status NOT IN ('fulfilled', 'cancelled')";
// The columns are listed in the index order that read_fulfillment_row reads.
constexpr std::string_view kFulfillmentSelect =
    "SELECT id, backorder_id, quantity, source_type, source_id, notes, fulfilled_at, fulfilled_by\n"
    "FROM backorder_fulfillments";
// The columns are listed in the index order that read_allocation_row reads.
constexpr std::string_view kAllocationSelect =
    "SELECT id, backorder_id, sku, quantity, location_id, lot_id, status, allocated_at, "
    "expires_at\nFROM backorder_allocations";

// SQL NULL becomes nullopt. Any other storage class besides text, such as an integer, throws
// wrong_type instead of being converted.
std::optional<std::string> optional_text_at(const Statement& row, int i) {
  StoredType type = row.column_type(i);
  if (type == StoredType::Null) return std::nullopt;
  if (type != StoredType::Text) {
    throw SqliteError::wrong_type(i, std::string(row.column_name(i)), type);
  }
  return std::string(row.column_text(i));
}

// Reads a required column. A NULL also throws here, because Null is not Text.
std::string text_at(const Statement& row, int i) {
  if (row.column_type(i) != StoredType::Text) {
    throw SqliteError::wrong_type(i, std::string(row.column_name(i)), row.column_type(i));
  }
  return std::string(row.column_text(i));
}

// Decodes a row of kFulfillmentSelect by position. source_id, notes and fulfilled_by may be NULL,
// and every other column must be present text.
core::BackorderFulfillment read_fulfillment_row(const Statement& row) {
  core::BackorderFulfillment f;
  f.id = parse_uuid_text(text_at(row, 0), kFulfillmentLabel, "id");
  f.backorder_id = parse_uuid_text(text_at(row, 1), kFulfillmentLabel, "backorder_id");
  f.quantity = parse_decimal_text(text_at(row, 2), kFulfillmentLabel, "quantity");
  f.source_type = parse_enum_column<core::FulfillmentSourceType>(text_at(row, 3), kFulfillmentLabel,
                                                                 "source_type");
  f.source_id = parse_optional_uuid_text(optional_text_at(row, 4), kFulfillmentLabel, "source_id");
  f.notes = optional_text_at(row, 5);
  f.fulfilled_at = parse_datetime_value(text_at(row, 6), kFulfillmentLabel, "fulfilled_at");
  f.fulfilled_by = optional_text_at(row, 7);
  return f;
}

// location_id is read as an optional integer, and the other columns are read as text.
core::BackorderAllocation read_allocation_row(const Statement& row) {
  core::BackorderAllocation a;
  a.id = parse_uuid_text(text_at(row, 0), kAllocationLabel, "id");
  a.backorder_id = parse_uuid_text(text_at(row, 1), kAllocationLabel, "backorder_id");
  a.sku = text_at(row, 2);
  a.quantity = parse_decimal_text(text_at(row, 3), kAllocationLabel, "quantity");
  a.location_id = read_optional_int32_at(row, 4);
  a.lot_id = parse_optional_uuid_text(optional_text_at(row, 5), kAllocationLabel, "lot_id");
  a.status = parse_enum_column<core::AllocationStatus>(text_at(row, 6), kAllocationLabel, "status");
  a.allocated_at = parse_datetime_value(text_at(row, 7), kAllocationLabel, "allocated_at");
  a.expires_at =
      parse_optional_datetime_value(optional_text_at(row, 8), kAllocationLabel, "expires_at");
  return a;
}

// The clause must hold exactly one placeholder, which is bound to value as text. Only the first
// matching row is read, and nullopt means no row matched.
std::optional<core::Backorder> find_backorder(Connection& conn, std::string_view clause,
                                              const std::string& value) {
  auto st = conn.prepare(std::string(kBackorderSelect).append(clause));
  st.bind_text(1, value);
  if (!st.step()) return std::nullopt;
  return read_backorder_row(st);
}

// Used after writes to return the row as stored, including values the SQL itself set. An id with
// no row throws not_found.
core::Backorder must_find(Connection& conn, const base::Uuid& id) {
  auto found = find_backorder(conn, " WHERE id = ?", id.to_string());
  if (!found) throw CommerceError::not_found();
  return *found;
}

// Steps the statement until it runs out and keeps the order the SQL gave.
std::vector<core::Backorder> read_all(Statement& st) {
  std::vector<core::Backorder> out;
  while (st.step()) out.push_back(read_backorder_row(st));
  return out;
}

// Returns nullopt when no allocation row has this id.
std::optional<core::BackorderAllocation> find_allocation(Connection& conn, const base::Uuid& id) {
  auto st = conn.prepare(std::string(kAllocationSelect) + " WHERE id = ?");
  st.bind_text(1, id.to_string());
  if (!st.step()) return std::nullopt;
  return read_allocation_row(st);
}

}  // namespace

// Decodes columns 0 to 16 of kBackorderSelect. Any query handed to it must list the same columns
// in the same order.
core::Backorder read_backorder_row(const Statement& row) {
  core::Backorder b;
  b.id = parse_uuid_text(text_at(row, 0), kLabel, "id");
  b.backorder_number = text_at(row, 1);
  b.order_id = parse_uuid_text(text_at(row, 2), kLabel, "order_id");
  b.order_line_id = parse_optional_uuid_text(optional_text_at(row, 3), kLabel, "order_line_id");
  b.customer_id = parse_uuid_text(text_at(row, 4), kLabel, "customer_id");
  b.sku = text_at(row, 5);
  b.quantity_ordered = parse_decimal_text(text_at(row, 6), kLabel, "quantity_ordered");
  b.quantity_fulfilled = parse_decimal_text(text_at(row, 7), kLabel, "quantity_fulfilled");
  b.quantity_remaining = parse_decimal_text(text_at(row, 8), kLabel, "quantity_remaining");
  b.status = parse_enum_column<core::BackorderStatus>(text_at(row, 9), kLabel, "status");
  b.priority = parse_enum_column<core::BackorderPriority>(text_at(row, 10), kLabel, "priority");
  b.expected_date =
      parse_optional_datetime_value(optional_text_at(row, 11), kLabel, "expected_date");
  b.promised_date =
      parse_optional_datetime_value(optional_text_at(row, 12), kLabel, "promised_date");
  b.source_location_id = read_optional_int32_at(row, 13);
  b.notes = optional_text_at(row, 14);
  b.created_at = parse_datetime_value(text_at(row, 15), kLabel, "created_at");
  b.updated_at = parse_datetime_value(text_at(row, 16), kLabel, "updated_at");
  return b;
}

// Takes a bare connection, so it can run inside a caller's transaction. created_at and updated_at
// share one clock reading. For quantity 5 the row gets quantity_ordered 5, quantity_fulfilled '0',
// quantity_remaining 5 and status 'pending', with priority defaulting to normal.
core::Backorder insert_backorder(Connection& conn, const core::CreateBackorder& input,
                                 const base::Clock& clock) {
  const base::Uuid id = base::Uuid::new_v4();
  const std::string number = core::backorder_number(clock);
  const SqlParam at = timestamp_param(clock.now());
  // This one string is bound twice, as quantity_ordered and as quantity_remaining.
  const std::string quantity = input.quantity.to_string();
  execute(
      conn,
      "INSERT INTO backorders (id, backorder_number, order_id, order_line_id, customer_id,\n"
      "            sku, quantity_ordered, quantity_fulfilled, quantity_remaining, status, "
      "priority,\n            expected_date, promised_date, source_location_id, notes, "
      "created_at, updated_at)\n         VALUES (?, ?, ?, ?, ?, ?, ?, '0', ?, 'pending', ?, ?, "
      "?, ?, ?, ?, ?)",
      {uuid_param(id), number, uuid_param(input.order_id), optional_uuid_param(input.order_line_id),
       uuid_param(input.customer_id), input.sku, quantity, quantity,
       std::string(core::enum_text(input.priority.value_or(core::BackorderPriority::kNormal))),
       optional_timestamp_param(input.expected_date), optional_timestamp_param(input.promised_date),
       optional_int_param(input.source_location_id), optional_text_param(input.notes), at, at});
  return must_find(conn, id);
}

// A zero or negative quantity is rejected before any connection is taken.
core::Backorder BackorderRepository::create(core::CreateBackorder input) {
  if (input.quantity <= base::Decimal()) {
    throw CommerceError::validation_error("Quantity must be greater than zero");
  }
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return insert_backorder(*conn, input, *clock_); });
}

std::optional<core::Backorder> BackorderRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_backorder(*conn, " WHERE id = ?", id.to_string()); });
}

std::optional<core::Backorder> BackorderRepository::get_by_number(const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_backorder(*conn, " WHERE backorder_number = ?", number); });
}

// Each COALESCE keeps the stored value when its field is absent, so a field cannot be cleared to
// NULL through this method. updated_at is always written. For an unknown id the UPDATE matches
// nothing and must_find throws not_found.
core::Backorder BackorderRepository::update(const base::Uuid& id, core::UpdateBackorder input) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The priority is turned into text only when it is given. Otherwise NULL is bound and COALESCE
    // keeps the current priority.
    std::optional<std::string> priority;
    if (input.priority) priority = std::string(core::enum_text(*input.priority));
    execute(*conn,
            "UPDATE backorders SET priority = COALESCE(?, priority), expected_date = COALESCE(?, "
            "expected_date), promised_date = COALESCE(?, promised_date), source_location_id = "
            "COALESCE(?, source_location_id), notes = COALESCE(?, notes), updated_at = ? WHERE id "
            "= ?",
            {optional_text_param(priority), optional_timestamp_param(input.expected_date),
             optional_timestamp_param(input.promised_date),
             optional_int_param(input.source_location_id), optional_text_param(input.notes),
             timestamp_param(clock_->now()), uuid_param(id)});
    return must_find(*conn, id);
  });
}

// "WHERE 1=1" lets every filter append its test as " AND ...". Each parameter is pushed in the
// same order as its placeholder. The result is sorted by priority rank (critical 1, high 2, normal
// 3, anything else 4) and then oldest first.
std::vector<core::Backorder> BackorderRepository::list(const core::BackorderFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::string sql = std::string(kBackorderSelect) + " WHERE 1=1";
    std::vector<SqlParam> params;
    if (filter.order_id) {
      sql += " AND order_id = ?";
      params.push_back(uuid_param(*filter.order_id));
    }
    if (filter.customer_id) {
      sql += " AND customer_id = ?";
      params.push_back(uuid_param(*filter.customer_id));
    }
    if (filter.sku) {
      sql += " AND sku = ?";
      params.emplace_back(*filter.sku);
    }
    if (filter.status) {
      sql += " AND status = ?";
      params.emplace_back(std::string(core::enum_text(*filter.status)));
    }
    if (filter.priority) {
      sql += " AND priority = ?";
      params.emplace_back(std::string(core::enum_text(*filter.priority)));
    }
    sql +=
        " ORDER BY CASE priority WHEN 'critical' THEN 1 WHEN 'high' THEN 2 WHEN 'normal' THEN 3 "
        "ELSE 4 END, created_at ASC";
    // The limit is formatted into the SQL text as a number and is not bound as a parameter.
    if (filter.limit) sql += " LIMIT " + std::to_string(*filter.limit);
    auto st = conn->prepare(sql);
    st.bind_all(params);
    return read_all(st);
  });
}

core::Backorder BackorderRepository::cancel(const base::Uuid& id) {
  // The status and the release of its allocations are one change: both or neither.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    // The status is set whatever its current value. If no row has this id, neither UPDATE matches
    // anything and must_find below throws not_found.
    execute(conn, "UPDATE backorders SET status = 'cancelled', updated_at = ? WHERE id = ?",
            {timestamp_param(clock_->now()), uuid_param(id)});
    // Only reserved allocations are released. Confirmed or expired ones keep their status.
    execute(conn,
            "UPDATE backorder_allocations SET status = 'released' WHERE backorder_id = ? AND "
            "status = 'reserved'",
            {uuid_param(id)});
    return must_find(conn, id);
  });
}

// Each of these wrappers fills one filter field and inherits list's priority-then-age ordering.
std::vector<core::Backorder> BackorderRepository::for_order(const base::Uuid& order_id) {
  core::BackorderFilter f;
  f.order_id = order_id;
  return list(f);
}

std::vector<core::Backorder> BackorderRepository::for_customer(const base::Uuid& customer_id) {
  core::BackorderFilter f;
  f.customer_id = customer_id;
  return list(f);
}

std::vector<core::Backorder> BackorderRepository::for_sku(const std::string& sku) {
  core::BackorderFilter f;
  f.sku = sku;
  return list(f);
}

// The quantity is checked before the transaction, and the fulfilment id is made once outside it.
core::Backorder BackorderRepository::fulfill(core::FulfillBackorder input) {
  if (input.quantity <= base::Decimal()) {
    throw CommerceError::validation_error("Fulfillment quantity must be greater than zero");
  }
  const base::Uuid fulfillment_id = base::Uuid::new_v4();
  const std::string id = input.backorder_id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Read once the write lock is held: fulfilments are dated in the order the backorder filled.
    const SqlParam at = timestamp_param(clock_->now());
    auto st = conn.prepare(
        "SELECT status, quantity_remaining, quantity_fulfilled FROM backorders WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw CommerceError::not_found();
    const auto status = parse_enum_column<core::BackorderStatus>(text_at(st, 0), kLabel, "status");
    const base::Decimal remaining =
        parse_decimal_text(text_at(st, 1), kLabel, "quantity_remaining");
    const base::Decimal fulfilled =
        parse_decimal_text(text_at(st, 2), kLabel, "quantity_fulfilled");
    // Releases the read statement before the writes on the same connection.
    st.reset();
    if (status == core::BackorderStatus::kFulfilled ||
        status == core::BackorderStatus::kCancelled) {
      throw CommerceError::validation_error("Backorder cannot be fulfilled");
    }
    // The amount recorded is the one settling_amount returns, not input.quantity directly, and the
    // bound check below tests that amount.
    const base::Decimal quantity =
        core::settling_amount(input.quantity, input.from_float, remaining);
    // With 3 remaining, a settled amount of 4 fails with "Cannot fulfill 4 - only 3 remaining",
    // and nothing is written.
    if (quantity > remaining) {
      throw CommerceError::validation_error("Cannot fulfill " + quantity.to_string() + " - only " +
                                            remaining.to_string() + " remaining");
    }
    const auto [new_fulfilled, new_remaining] = core::with_decimal_errors(
        [&] { return std::pair(fulfilled + quantity, remaining - quantity); });
    // With fulfilled 2 and remaining 3, an amount of 1 gives fulfilled 3, remaining 2 and
    // partially fulfilled, while an amount of 3 gives remaining 0 and fulfilled.
    const auto new_status = new_remaining <= base::Decimal()
                                ? core::BackorderStatus::kFulfilled
                                : core::BackorderStatus::kPartiallyFulfilled;
    // The fulfilment row and the backorder's new totals are written in the same transaction and
    // share one timestamp.
    execute(conn,
            "INSERT INTO backorder_fulfillments (id, backorder_id, quantity, source_type,\n"
            "            source_id, notes, fulfilled_at, fulfilled_by)\n         VALUES (?, ?, ?, "
            "?, ?, ?, ?, ?)",
            {uuid_param(fulfillment_id), id, decimal_param(quantity),
             std::string(core::enum_text(input.source_type)), optional_uuid_param(input.source_id),
             optional_text_param(input.notes), at, optional_text_param(input.fulfilled_by)});
    execute(conn,
            "UPDATE backorders SET quantity_fulfilled = ?, quantity_remaining = ?, status = ?, "
            "updated_at = ? WHERE id = ?",
            {decimal_param(new_fulfilled), decimal_param(new_remaining),
             std::string(core::enum_text(new_status)), at, id});
  });
  // The result is read after the transaction on a separate pooled connection through get, and it
  // throws not_found if the row is gone.
  auto found = get(input.backorder_id);
  if (!found) throw CommerceError::not_found();
  return *found;
}

// Returns the fulfilments oldest first, and an empty vector for a backorder with none.
std::vector<core::BackorderFulfillment> BackorderRepository::get_fulfillments(
    const base::Uuid& backorder_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(std::string(kFulfillmentSelect) +
                            " WHERE backorder_id = ? ORDER BY fulfilled_at");
    st.bind_text(1, backorder_id.to_string());
    std::vector<core::BackorderFulfillment> out;
    while (st.step()) out.push_back(read_fulfillment_row(st));
    return out;
  });
}

// The id and timestamp are fixed before the transaction. must_find throws not_found for an unknown
// backorder before anything is inserted, and the allocation copies the backorder's sku.
core::BackorderAllocation BackorderRepository::allocate(core::AllocateBackorder input) {
  const base::Uuid id = base::Uuid::new_v4();
  const base::Timestamp now = clock_->now();
  // The allocation row and the backorder's move to allocated are one change.
  return with_immediate_transaction(*pool_, [&](Connection& conn) {
    const core::Backorder backorder = must_find(conn, input.backorder_id);
    execute(conn,
            "INSERT INTO backorder_allocations (id, backorder_id, sku, quantity, location_id,\n"
            "            lot_id, status, allocated_at, expires_at)\n         VALUES (?, ?, ?, ?, "
            "?, ?, 'reserved', ?, ?)",
            {uuid_param(id), uuid_param(input.backorder_id), backorder.sku,
             decimal_param(input.quantity), optional_int_param(input.location_id),
             optional_uuid_param(input.lot_id), timestamp_param(now),
             optional_timestamp_param(input.expires_at)});
    // The status moves to allocated only from pending. A backorder that is already allocated or
    // partially fulfilled keeps its status while still gaining the allocation.
    execute(conn,
            "UPDATE backorders SET status = 'allocated', updated_at = ? WHERE id = ? AND status = "
            "'pending'",
            {timestamp_param(now), uuid_param(input.backorder_id)});
    // The returned allocation is built from the inputs and not read back from the table.
    core::BackorderAllocation a;
    a.id = id;
    a.backorder_id = input.backorder_id;
    a.sku = backorder.sku;
    a.quantity = input.quantity;
    a.location_id = input.location_id;
    a.lot_id = input.lot_id;
    a.status = core::AllocationStatus::kReserved;
    a.allocated_at = now;
    a.expires_at = input.expires_at;
    return a;
  });
}

// Lists only reserved allocations. Released, confirmed and expired ones are left out.
std::vector<core::BackorderAllocation> BackorderRepository::get_allocations(
    const base::Uuid& backorder_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(std::string(kAllocationSelect) +
                            " WHERE backorder_id = ? AND status = 'reserved'");
    st.bind_text(1, backorder_id.to_string());
    std::vector<core::BackorderAllocation> out;
    while (st.step()) out.push_back(read_allocation_row(st));
    return out;
  });
}

// Sets released whatever the current status. The UPDATE and the read run as separate statements,
// and an unknown id gives not_found from the read.
core::BackorderAllocation BackorderRepository::release_allocation(const base::Uuid& allocation_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn, "UPDATE backorder_allocations SET status = 'released' WHERE id = ?",
            {uuid_param(allocation_id)});
    auto found = find_allocation(*conn, allocation_id);
    if (!found) throw CommerceError::not_found();
    return *found;
  });
}

// Sets confirmed whatever the current status, and an unknown id gives not_found from the read.
core::BackorderAllocation BackorderRepository::confirm_allocation(const base::Uuid& allocation_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn, "UPDATE backorder_allocations SET status = 'confirmed' WHERE id = ?",
            {uuid_param(allocation_id)});
    auto found = find_allocation(*conn, allocation_id);
    if (!found) throw CommerceError::not_found();
    return *found;
  });
}

// Only reserved allocations whose expiry is strictly before now are expired, and ones with no
// expiry never are. The count is the number of rows this UPDATE changed.
uint32_t BackorderRepository::expire_allocations() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn,
            "UPDATE backorder_allocations SET status = 'expired' WHERE status = 'reserved' AND "
            "expires_at IS NOT NULL AND expires_at < ?",
            {timestamp_param(clock_->now())});
    return static_cast<uint32_t>(conn->changes());
  });
}

std::vector<core::Backorder> BackorderRepository::scan_pending_for_sku(const std::string& sku) {
  core::BackorderFilter f;
  f.sku = sku;
  f.status = core::BackorderStatus::kPending;
  list(f);
  return {};
}

// SUM over zero rows yields NULL, so each count falls back to 0 with no open backorders. An
// aggregate with no GROUP BY still returns one row.
core::BackorderSummary BackorderRepository::get_summary() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    core::BackorderSummary s;
    {
      auto st = conn->prepare(
          "SELECT\nCOUNT(*),\nSUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END),\nSUM(CASE "
          "WHEN status = 'allocated' THEN 1 ELSE 0 END),\nSUM(CASE WHEN priority = 'critical' "
          "THEN 1 ELSE 0 END)\nFROM backorders WHERE " +
          std::string(kOpen));
      if (!st.step()) throw SqliteError::no_rows();
      s.total_backorders = read_optional_int32_at(st, 0).value_or(0);
      s.pending_count = read_optional_int32_at(st, 1).value_or(0);
      s.allocated_count = read_optional_int32_at(st, 2).value_or(0);
      s.critical_count = read_optional_int32_at(st, 3).value_or(0);
    }
    // Counts open backorders whose expected_date is strictly earlier than now, and skips those
    // with no expected date.
    s.overdue_count =
        checked_int32(query_int64(*conn,
                                  "SELECT COUNT(*) FROM backorders\nWHERE " + std::string(kOpen) +
                                      "\nAND expected_date IS NOT NULL AND expected_date < ?",
                                  {timestamp_param(clock_->now())}),
                      0);
    // Remaining quantities are fetched as text and summed by sum_decimal_query instead of by SQL
    // SUM.
    s.total_quantity = sum_decimal_query(
        *conn, "SELECT quantity_remaining FROM backorders WHERE " + std::string(kOpen), {},
        "backorders", "quantity_remaining");
    return s;
  });
}

// Returns nullopt when the SKU has no open backorders, so an empty summary is never returned.
std::optional<core::SkuBackorderSummary> BackorderRepository::get_sku_summary(
    const std::string& sku) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::SkuBackorderSummary> {
    core::SkuBackorderSummary s;
    std::optional<std::string> oldest, earliest;
    {
      // MIN runs over the stored date text and is parsed only afterwards. It yields NULL, and so
      // nullopt, when every expected_date is NULL.
      auto st = conn->prepare(
          "SELECT COUNT(*), MIN(created_at), MIN(expected_date)\nFROM backorders\nWHERE sku = ? "
          "AND " +
          std::string(kOpen));
      st.bind_text(1, sku);
      if (!st.step()) throw SqliteError::no_rows();
      s.backorder_count = read_optional_int32_at(st, 0).value_or(0);
      oldest = optional_text_at(st, 1);
      earliest = optional_text_at(st, 2);
    }
    if (s.backorder_count == 0) return std::nullopt;
    // The one SKU parameter is passed as a single-element span.
    const SqlParam param = sku;
    s.total_quantity = sum_decimal_query(
        *conn, "SELECT quantity_remaining FROM backorders WHERE sku = ? AND " + std::string(kOpen),
        std::span<const SqlParam>(&param, 1), "backorders", "quantity_remaining");
    s.oldest_date = parse_optional_datetime_field(oldest, "sku_backorder_summary", "oldest_date");
    s.earliest_expected =
        parse_optional_datetime_field(earliest, "sku_backorder_summary", "earliest_expected");
    s.sku = sku;
    return s;
  });
}

// Returns open backorders whose expected date has passed, earliest expected date first. Now is
// bound through datetime_to_rfc3339.
std::vector<core::Backorder> BackorderRepository::get_overdue() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(std::string(kBackorderSelect) + "\nWHERE " + std::string(kOpen) +
                            "\nAND expected_date IS NOT NULL AND expected_date < ?\nORDER BY "
                            "expected_date");
    st.bind_text(1, datetime_to_rfc3339(clock_->now()));
    return read_all(st);
  });
}

// Counts only the 'pending' status. Allocated and partially fulfilled backorders are open but are
// not counted here.
int64_t BackorderRepository::count_pending() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_int64(*conn, "SELECT COUNT(*) FROM backorders WHERE status = 'pending'", {});
  });
}

}  // namespace veltrane::db
