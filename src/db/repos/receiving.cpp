/*
 * Stores receipts with numbered lines, moves them through the receiving flow (expected,
 * in_progress, received or cancelled), and tracks put-away tasks whose completed quantities roll
 * up onto their receipt. The row readers turn `SELECT *` rows into core models; they fail with
 * errors labelled by entity and column when a stored value does not parse. Status-guarded receipt
 * changes go through `flow_step`, and task changes through `put_away_change`; each runs its write
 * and readback in one write transaction. Plain reads take a pooled connection and run inside
 * `mapped`. `create_from_purchase_order` builds a `CreateReceipt` from a purchase order's lines
 * and hands it to `create_receipt`.
 */
#include "db/repos/receiving.h"

#include <algorithm>
#include <array>

#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

using core::CommerceError;

namespace {

// Entity labels passed to the parsers, so a bad stored value is reported against the right table.
constexpr std::string_view kLabel = "receipt";
constexpr std::string_view kItemLabel = "receipt_item";
constexpr std::string_view kPutAwayLabel = "put_away";

// Reads on the caller's connection, so inside a transaction it sees that transaction's own
// uncommitted writes; no row gives nullopt.
std::optional<core::Receipt> select_receipt(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM receipts WHERE id = ?1");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_receipt_row(st);
}

std::optional<core::PutAway> select_put_away(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM put_aways WHERE id = ?1");
  st.bind_text(1, id);
  if (!st.step()) return std::nullopt;
  return read_put_away_row(st);
}

// Builds numbers of the form RCV-YYYYMMDD-XXXXXX: the clock's date with dashes removed, then the
// first six characters of a fresh random UUID's text, upper-cased. Uniqueness is not checked here;
// the number is only offered through `insert_numbered`'s generator argument.
std::string receipt_number(const base::Timestamp& now) {
  std::string day = now.date().to_string();
  day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
  std::string suffix = base::Uuid::new_v4().to_string().substr(0, 6);
  // The lambda takes unsigned char because `std::toupper` is undefined for negative char values.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return "RCV-" + day + "-" + suffix;
}

// The receipt's put-away total: the exact sum of its completed tasks.
void recompute_put_away_total(Connection& conn, const std::string& receipt_id) {
  // Only tasks in 'completed' status count, so pending, assigned, in-progress and cancelled tasks
  // add nothing, and the stored total is overwritten rather than incremented.
  const std::array<SqlParam, 1> params{SqlParam(receipt_id)};
  const base::Decimal total = sum_decimal_query(
      conn, "SELECT quantity FROM put_aways WHERE receipt_id = ?1 AND status = 'completed'", params,
      "put_aways", "quantity");
  execute(conn, "UPDATE receipts SET put_away_quantity = ?1 WHERE id = ?2",
          {decimal_param(total), receipt_id});
}

}  // namespace

// Every column is looked up by name, so the reader works with any column order from `SELECT *`.
// Nullable text columns map to nullopt, and required ones throw if they are absent or unparsable.
core::Receipt read_receipt_row(const Statement& row) {
  core::Receipt r;
  r.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  r.receipt_number = read_text_column(row, "receipt_number");
  r.receipt_type = parse_enum_column<core::ReceiptType>(read_text_column(row, "receipt_type"),
                                                        kLabel, "receipt_type");
  r.status =
      parse_enum_column<core::ReceiptStatus>(read_text_column(row, "status"), kLabel, "status");
  r.reference_type = read_optional_text_column(row, "reference_type");
  r.reference_id = parse_optional_uuid_text(read_optional_text_column(row, "reference_id"), kLabel,
                                            "reference_id");
  r.supplier_id = parse_optional_uuid_text(read_optional_text_column(row, "supplier_id"), kLabel,
                                           "supplier_id");
  r.warehouse_id = read_int32_column(row, "warehouse_id");
  r.carrier = read_optional_text_column(row, "carrier");
  r.tracking_number = read_optional_text_column(row, "tracking_number");
  // Shared by the three nullable date columns; a NULL column gives nullopt rather than an error.
  auto optional_time = [&](std::string_view column) {
    return parse_optional_datetime_value(read_optional_text_column(row, column), kLabel, column);
  };
  r.expected_date = optional_time("expected_date");
  r.received_date = optional_time("received_date");
  r.completed_date = optional_time("completed_date");
  // Quantities are stored as decimal text and parsed exactly, never through floating point.
  auto quantity = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kLabel, column);
  };
  r.expected_quantity = quantity("expected_quantity");
  r.received_quantity = quantity("received_quantity");
  r.pending_inspection_quantity = quantity("pending_inspection_quantity");
  r.put_away_quantity = quantity("put_away_quantity");
  r.notes = read_optional_text_column(row, "notes");
  r.created_by = read_optional_text_column(row, "created_by");
  r.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  r.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return r;
}

// Same approach as the receipt reader; `unit_cost` and `expiration_date` may be NULL, while the
// three quantities must be present.
core::ReceiptItem read_receipt_item_row(const Statement& row) {
  core::ReceiptItem i;
  i.id = parse_uuid_text(read_text_column(row, "id"), kItemLabel, "id");
  i.receipt_id = parse_uuid_text(read_text_column(row, "receipt_id"), kItemLabel, "receipt_id");
  i.line_number = read_int32_column(row, "line_number");
  i.sku = read_text_column(row, "sku");
  i.description = read_optional_text_column(row, "description");
  i.po_line_id = parse_optional_uuid_text(read_optional_text_column(row, "po_line_id"), kItemLabel,
                                          "po_line_id");
  auto quantity = [&](std::string_view column) {
    return parse_decimal_text(read_text_column(row, column), kItemLabel, column);
  };
  i.expected_quantity = quantity("expected_quantity");
  i.received_quantity = quantity("received_quantity");
  i.rejected_quantity = quantity("rejected_quantity");
  i.unit_cost = parse_optional_decimal_text(read_optional_text_column(row, "unit_cost"), kItemLabel,
                                            "unit_cost");
  i.lot_number = read_optional_text_column(row, "lot_number");
  i.serial_numbers = read_optional_text_column(row, "serial_numbers");
  i.expiration_date = parse_optional_datetime_value(
      read_optional_text_column(row, "expiration_date"), kItemLabel, "expiration_date");
  i.status = parse_enum_column<core::ReceiptItemStatus>(read_text_column(row, "status"), kItemLabel,
                                                        "status");
  i.notes = read_optional_text_column(row, "notes");
  i.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kItemLabel, "created_at");
  i.updated_at =
      parse_datetime_value(read_text_column(row, "updated_at"), kItemLabel, "updated_at");
  return i;
}

// Maps one put-away row; this table has no updated_at column, so only created_at is read.
core::PutAway read_put_away_row(const Statement& row) {
  core::PutAway p;
  p.id = parse_uuid_text(read_text_column(row, "id"), kPutAwayLabel, "id");
  p.receipt_id = parse_uuid_text(read_text_column(row, "receipt_id"), kPutAwayLabel, "receipt_id");
  p.receipt_item_id =
      parse_uuid_text(read_text_column(row, "receipt_item_id"), kPutAwayLabel, "receipt_item_id");
  p.sku = read_text_column(row, "sku");
  // The nullable integer is checked first, so a NULL `from_location_id` leaves the field at its
  // default instead of failing the int32 read.
  if (read_optional_integer_column(row, "from_location_id")) {
    p.from_location_id = read_int32_column(row, "from_location_id");
  }
  p.to_location_id = read_int32_column(row, "to_location_id");
  p.quantity = parse_decimal_text(read_text_column(row, "quantity"), kPutAwayLabel, "quantity");
  p.lot_id =
      parse_optional_uuid_text(read_optional_text_column(row, "lot_id"), kPutAwayLabel, "lot_id");
  p.status = parse_enum_column<core::PutAwayStatus>(read_text_column(row, "status"), kPutAwayLabel,
                                                    "status");
  p.assigned_to = read_optional_text_column(row, "assigned_to");
  p.started_at = parse_optional_datetime_value(read_optional_text_column(row, "started_at"),
                                               kPutAwayLabel, "started_at");
  p.completed_at = parse_optional_datetime_value(read_optional_text_column(row, "completed_at"),
                                                 kPutAwayLabel, "completed_at");
  p.notes = read_optional_text_column(row, "notes");
  p.created_at =
      parse_datetime_value(read_text_column(row, "created_at"), kPutAwayLabel, "created_at");
  return p;
}

// The receipt's `expected_quantity` is the sum of its items' expected quantities, computed before
// the transaction under `with_decimal_errors`. An empty item list gives the default (zero) Decimal
// and a receipt with no lines. The header row, its lines and the readback share one write
// transaction, so a failing line insert leaves no receipt behind.
core::Receipt ReceivingRepository::create_receipt(const core::CreateReceipt& input) {
  const base::Timestamp now = clock_->now();
  const std::string time = datetime_to_rfc3339(now);
  const std::string id = base::Uuid::new_v4().to_string();
  const base::Decimal expected = core::with_decimal_errors([&] {
    base::Decimal sum;
    for (const auto& item : input.items) sum += item.expected_quantity;
    return sum;
  });
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // `insert_numbered` gets the caller's `receipt_number` and a generator for a fresh one, plus
    // the insert that uses whichever number it settles on.
    insert_numbered(
        "receipts.receipt_number", input.receipt_number, [&] { return receipt_number(now); },
        [&](const std::string& number) {
          // New receipts always start in 'expected'; ?15 is bound once and fills both `created_at`
          // and `updated_at`, so the two stamps are equal.
          execute(
              conn,
              "INSERT INTO receipts (id, receipt_number, receipt_type, status, reference_type, "
              "reference_id,\n"
              "                supplier_id, warehouse_id, carrier, tracking_number, "
              "expected_date,\n"
              "                expected_quantity, notes, created_by, created_at, updated_at)\n"
              "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
              "?15, ?15)",
              {id, number, enum_param(input.receipt_type), text_param("expected"),
               optional_text_param(input.reference_type), optional_uuid_param(input.reference_id),
               optional_uuid_param(input.supplier_id), int_param(input.warehouse_id),
               optional_text_param(input.carrier), optional_text_param(input.tracking_number),
               optional_timestamp_param(input.expected_date), decimal_param(expected),
               optional_text_param(input.notes), optional_text_param(input.created_by), time});
        });
    // Line numbers start at 1 and follow the input order; `get_receipt_items` sorts by them.
    int64_t line = 0;
    for (const auto& item : input.items) {
      execute(conn,
              "INSERT INTO receipt_items (id, receipt_id, line_number, sku, description, "
              "po_line_id,\n"
              "                expected_quantity, unit_cost, lot_number, expiration_date, notes,\n"
              "                created_at, updated_at)\n"
              "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)",
              {uuid_param(base::Uuid::new_v4()), id, int_param(++line), item.sku,
               optional_text_param(item.description), optional_uuid_param(item.po_line_id),
               decimal_param(item.expected_quantity), optional_decimal_param(item.unit_cost),
               optional_text_param(item.lot_number), optional_timestamp_param(item.expiration_date),
               optional_text_param(item.notes), time});
    }
    // Reads back inside the same transaction, so the returned receipt is exactly what was
    // committed.
    std::optional<core::Receipt> r = select_receipt(conn, id);
    if (!r) throw CommerceError::database_error("Failed to retrieve created receipt");
    return std::move(*r);
  });
}

std::optional<core::Receipt> ReceivingRepository::get_receipt(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Each read takes its own pooled connection; `mapped` handles the errors raised while the
  // statement runs.
  return mapped([&] { return select_receipt(*conn, id.to_string()); });
}

std::optional<core::Receipt> ReceivingRepository::get_receipt_by_number(const std::string& number) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::Receipt> {
    auto st = conn->prepare("SELECT * FROM receipts WHERE receipt_number = ?1");
    st.bind_text(1, number);
    if (!st.step()) return std::nullopt;
    return read_receipt_row(st);
  });
}

// Merges field by field: a value present in `changes` replaces the stored one, and an absent one
// keeps it, so this method cannot set a field back to NULL. Only carrier, tracking number,
// expected date and notes can change. The current row is read first so a missing receipt gives
// not_found before any write.
core::Receipt ReceivingRepository::update_receipt(const base::Uuid& id,
                                                  const core::UpdateReceipt& changes) {
  const std::optional<core::Receipt> current = get_receipt(id);
  if (!current) throw CommerceError::not_found();
  const auto& expected_date =
      changes.expected_date ? changes.expected_date : current->expected_date;
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn,
            "UPDATE receipts SET carrier = ?1, tracking_number = ?2, expected_date = ?3, notes = "
            "?4 WHERE id = ?5",
            {optional_text_param(changes.carrier ? changes.carrier : current->carrier),
             optional_text_param(changes.tracking_number ? changes.tracking_number
                                                         : current->tracking_number),
             optional_timestamp_param(expected_date),
             optional_text_param(changes.notes ? changes.notes : current->notes), uuid_param(id)});
  });
  // Read back through `get_receipt`, so the result reflects the stored row rather than the merged
  // inputs.
  std::optional<core::Receipt> after = get_receipt(id);
  if (!after) throw CommerceError::database_error("Failed to retrieve updated receipt");
  return std::move(*after);
}

namespace {

// Each filter field that is set appends one clause with a bare `?` and pushes its parameter in the
// same order, so the placeholders and parameters stay aligned. `list` and `count` share this
// function and therefore match the same rows. Both date bounds are inclusive.
void append_receipt_conditions(const core::ReceiptFilter& filter, std::string& sql,
                               std::vector<SqlParam>& params) {
  if (filter.warehouse_id) {
    sql += " AND warehouse_id = ?";
    params.push_back(int_param(*filter.warehouse_id));
  }
  if (filter.receipt_type) {
    sql += " AND receipt_type = ?";
    params.push_back(enum_param(*filter.receipt_type));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.supplier_id) {
    sql += " AND supplier_id = ?";
    params.push_back(uuid_param(*filter.supplier_id));
  }
  if (filter.reference_id) {
    sql += " AND reference_id = ?";
    params.push_back(uuid_param(*filter.reference_id));
  }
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

// Newest first by created_at; `append_limit_offset` adds any paging from the filter.
std::vector<core::Receipt> ReceivingRepository::list(const core::ReceiptFilter& filter) {
  std::string sql = "SELECT * FROM receipts WHERE 1=1";
  std::vector<SqlParam> params;
  append_receipt_conditions(filter, sql, params);
  sql += " ORDER BY created_at DESC";
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::Receipt> out;
    while (st.step()) out.push_back(read_receipt_row(st));
    return out;
  });
}

// Counts with the same conditions as `list` but without paging, so it gives the total across all
// pages.
int64_t ReceivingRepository::count(const core::ReceiptFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM receipts WHERE 1=1";
  std::vector<SqlParam> params;
  append_receipt_conditions(filter, sql, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// Only receipts still in 'expected' status, where nothing has been received yet, may be deleted;
// any other status is a validation error.
void ReceivingRepository::delete_receipt(const base::Uuid& id) {
  const std::optional<core::Receipt> current = get_receipt(id);
  if (!current) throw CommerceError::not_found();
  if (current->status != core::ReceiptStatus::kExpected) {
    throw CommerceError::validation_error("Can only delete receipts in 'expected' status");
  }
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM receipts WHERE id = ?1", {uuid_param(id)}); });
}

// Shared runner for status transitions: it loads the receipt, refuses the call unless the current
// status is one of `allowed`, runs `write`, and returns the row as re-read after the write. A
// missing receipt gives not_found. `readback_failure` is the message used if the row has vanished
// after the write.
core::Receipt ReceivingRepository::flow_step(
    const base::Uuid& id, std::initializer_list<core::ReceiptStatus> allowed,
    const std::string& refusal, const std::string& readback_failure,
    const std::function<void(Connection&, const core::Receipt&)>& write) {
  const std::string id_text = id.to_string();
  // The status check and the writes share one write transaction, so two writers cannot both
  // pass the check and a failure part-way leaves nothing.
  return with_write_transaction(*pool_, [&](Connection& conn) {
    std::optional<core::Receipt> current = select_receipt(conn, id_text);
    if (!current) throw CommerceError::not_found();
    if (std::find(allowed.begin(), allowed.end(), current->status) == allowed.end()) {
      std::string text = refusal;
      // Only the first "{status}" in the message is replaced; 8 is that placeholder's length. For
      // example, a received receipt yields "Cannot cancel a receipt in received status (goods
      // already received)".
      const auto at = text.find("{status}");
      if (at != std::string::npos) {
        text.replace(at, 8, std::string(core::enum_text(current->status)));
      }
      throw CommerceError::validation_error(text);
    }
    write(conn, *current);
    std::optional<core::Receipt> after = select_receipt(conn, id_text);
    if (!after) throw CommerceError::database_error(readback_failure);
    return std::move(*after);
  });
}

// Moves 'expected' to 'in_progress' and stamps `received_date` with the clock's time.
core::Receipt ReceivingRepository::start_receiving(const base::Uuid& id) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  return flow_step(
      id, {core::ReceiptStatus::kExpected}, "Can only start receiving for 'expected' receipts",
      "Failed to update receipt", [&](Connection& conn, const core::Receipt&) {
        execute(conn, "UPDATE receipts SET status = ?1, received_date = ?2 WHERE id = ?3",
                {text_param("in_progress"), time, uuid_param(id)});
      });
}

// Adds each line's quantities to the amounts already recorded, then re-derives the receipt's
// totals from all of its items. For example, an item expecting 10 that has already received 4 and
// is now given 6 reaches 10 and becomes 'received'. All lines share one transaction, so a line
// that is not found rolls back the lines before it.
core::Receipt ReceivingRepository::receive_items(const core::ReceiveItems& input) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  const std::string receipt_text = input.receipt_id.to_string();
  return flow_step(
      input.receipt_id, {core::ReceiptStatus::kExpected, core::ReceiptStatus::kInProgress},
      "Receipt must be 'expected' or 'in_progress' to receive items", "Failed to retrieve receipt",
      [&](Connection& conn, const core::Receipt& receipt) {
        // Receiving on a receipt that was never started starts it implicitly, setting the same
        // status and `received_date` as `start_receiving`.
        if (receipt.status == core::ReceiptStatus::kExpected) {
          execute(conn, "UPDATE receipts SET status = ?1, received_date = ?2 WHERE id = ?3",
                  {text_param("in_progress"), time, receipt_text});
        }
        for (const auto& line : input.items) {
          // A missing serial list binds NULL, so the COALESCE keeps the stored list. A given list
          // is joined with commas; an empty list becomes an empty string, which replaces the
          // stored one.
          SqlParam serials = nullptr;
          if (line.serial_numbers) {
            std::string joined;
            for (std::size_t i = 0; i < line.serial_numbers->size(); ++i) {
              if (i) joined += ",";
              joined += (*line.serial_numbers)[i];
            }
            serials = joined;
          }
          const std::string item_text = line.item_id.to_string();
          std::string received_text, rejected_text, expected_text, status;
          {
            // Only a line of this receipt: a line of another one is not found, never counted
            // on the wrong receipt.
            auto st = conn.prepare(
                "SELECT received_quantity, rejected_quantity, expected_quantity, status FROM "
                "receipt_items WHERE id = ? AND receipt_id = ?");
            st.bind_text(1, item_text);
            st.bind_text(2, receipt_text);
            if (!st.step()) throw CommerceError::not_found();
            received_text = st.column_text(0);
            rejected_text = st.column_text(1);
            expected_text = st.column_text(2);
            status = st.column_text(3);
          }
          const base::Decimal received =
              parse_decimal_field(received_text, kItemLabel, "received_quantity");
          const base::Decimal rejected =
              parse_decimal_field(rejected_text, kItemLabel, "rejected_quantity");
          const base::Decimal expected =
              parse_decimal_field(expected_text, kItemLabel, "expected_quantity");
          // The additions run under `with_decimal_errors`; a missing `rejected_quantity` counts as
          // zero.
          const auto [new_received, new_rejected] = core::with_decimal_errors([&] {
            return std::pair{received + line.received_quantity,
                             rejected + line.rejected_quantity.value_or(base::Decimal())};
          });
          // Status rule: reaching or passing the expected quantity gives 'received', any positive
          // amount below it gives 'partially_received', and a zero total keeps the stored status.
          // Rejected quantities never change the status.
          if (new_received >= expected) {
            status = "received";
          } else if (new_received > base::Decimal()) {
            status = "partially_received";
          }
          // Parameters are numbered explicitly, and ?8 (status) comes after ?7 (id) in the SQL.
          // Each COALESCE keeps the stored value when the line leaves that field unset.
          execute(conn,
                  "UPDATE receipt_items SET received_quantity = ?1, rejected_quantity = ?2, "
                  "lot_number = COALESCE(?3, lot_number), serial_numbers = COALESCE(?4, "
                  "serial_numbers), expiration_date = COALESCE(?5, expiration_date), notes = "
                  "COALESCE(?6, notes), status = ?8 WHERE id = ?7",
                  {decimal_param(new_received), decimal_param(new_rejected),
                   optional_text_param(line.lot_number), serials,
                   optional_timestamp_param(line.expiration_date), optional_text_param(line.notes),
                   item_text, status});
        }
        // Totals are recomputed from every item of the receipt, including ones not touched by this
        // call, so the header always matches its lines.
        base::Decimal total_expected, total_received;
        {
          auto st = conn.prepare(
              "SELECT expected_quantity, received_quantity FROM receipt_items WHERE receipt_id = "
              "?1");
          st.bind_text(1, receipt_text);
          while (st.step()) {
            const base::Decimal e =
                parse_decimal_field(st.column_text(0), kItemLabel, "expected_quantity");
            const base::Decimal r =
                parse_decimal_field(st.column_text(1), kItemLabel, "received_quantity");
            // The lambda returns a dummy value only so the sums run under `with_decimal_errors`.
            core::with_decimal_errors([&] {
              total_expected += e;
              total_received += r;
              return 0;
            });
          }
        }
        execute(conn,
                "UPDATE receipts SET expected_quantity = ?1, received_quantity = ?2 WHERE id = ?3",
                {decimal_param(total_expected), decimal_param(total_received), receipt_text});
      });
}

// Marks every item that is not 'rejected' as 'received', whatever quantity it actually reached,
// and stamps `completed_date`.
core::Receipt ReceivingRepository::complete_receiving(const base::Uuid& id) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  return flow_step(
      id, {core::ReceiptStatus::kInProgress}, "Can only complete 'in_progress' receipts",
      "Failed to update receipt", [&](Connection& conn, const core::Receipt&) {
        execute(conn, "UPDATE receipts SET status = ?1, completed_date = ?2 WHERE id = ?3",
                {text_param("received"), time, uuid_param(id)});
        execute(conn,
                "UPDATE receipt_items SET status = 'received' WHERE receipt_id = ?1 "
                "AND status != 'rejected'",
                {uuid_param(id)});
      });
}

// Only 'expected' or 'in_progress' receipts can be cancelled; the refusal message names the
// current status through the template.
core::Receipt ReceivingRepository::cancel_receipt(const base::Uuid& id) {
  return flow_step(id, {core::ReceiptStatus::kExpected, core::ReceiptStatus::kInProgress},
                   "Cannot cancel a receipt in {status} status (goods already received)",
                   "Failed to update receipt", [&](Connection& conn, const core::Receipt&) {
                     execute(conn, "UPDATE receipts SET status = ?1 WHERE id = ?2",
                             {text_param("cancelled"), uuid_param(id)});
                   });
}

// Items come in line-number order.
std::vector<core::ReceiptItem> ReceivingRepository::get_receipt_items(
    const base::Uuid& receipt_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st =
        conn->prepare("SELECT * FROM receipt_items WHERE receipt_id = ?1 ORDER BY line_number");
    st.bind_text(1, receipt_id.to_string());
    std::vector<core::ReceiptItem> out;
    while (st.step()) out.push_back(read_receipt_item_row(st));
    return out;
  });
}

// Collects the lines of every receipt whose `reference_id` is this order, leaving out cancelled
// receipts. They are ordered oldest receipt first, ties broken by receipt id, then by line.
// `reference_type` is not checked.
std::vector<core::ReceiptItem> ReceivingRepository::purchase_order_receipt_items(
    const base::Uuid& purchase_order_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(
        "SELECT ri.* FROM receipt_items ri JOIN receipts r ON r.id = ri.receipt_id WHERE "
        "r.reference_id = ?1 AND r.status <> 'cancelled' ORDER BY r.created_at, r.id, "
        "ri.line_number");
    st.bind_text(1, purchase_order_id.to_string());
    std::vector<core::ReceiptItem> out;
    while (st.step()) out.push_back(read_receipt_item_row(st));
    return out;
  });
}

// A single insert without a transaction or receipt check; status is not in the column list, so the
// table's default applies. The receipt total is not recomputed here; that happens only through
// `put_away_change`.
core::PutAway ReceivingRepository::create_put_away(const core::CreatePutAway& input) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  const base::Uuid id = base::Uuid::new_v4();
  {
    PooledConnection conn = take_connection(*pool_);
    mapped([&] {
      execute(
          *conn,
          "INSERT INTO put_aways (id, receipt_id, receipt_item_id, sku, from_location_id, "
          "to_location_id,\n"
          "                quantity, lot_id, assigned_to, notes, created_at)\n"
          "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
          {uuid_param(id), uuid_param(input.receipt_id), uuid_param(input.receipt_item_id),
           input.sku, optional_int_param(input.from_location_id), int_param(input.to_location_id),
           decimal_param(input.quantity), optional_uuid_param(input.lot_id),
           optional_text_param(input.assigned_to), optional_text_param(input.notes), time});
    });
  }
  std::optional<core::PutAway> p = get_put_away(id);
  if (!p) throw CommerceError::database_error("Failed to create put-away");
  return std::move(*p);
}

std::optional<core::PutAway> ReceivingRepository::get_put_away(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return select_put_away(*conn, id.to_string()); });
}

namespace {

// Same pattern as the receipt conditions: each set field appends a clause with a bare `?` and
// pushes its parameter in order.
void append_put_away_conditions(const core::PutAwayFilter& filter, std::string& sql,
                                std::vector<SqlParam>& params) {
  if (filter.receipt_id) {
    sql += " AND receipt_id = ?";
    params.push_back(uuid_param(*filter.receipt_id));
  }
  if (filter.status) {
    sql += " AND status = ?";
    params.push_back(enum_param(*filter.status));
  }
  if (filter.assigned_to) {
    sql += " AND assigned_to = ?";
    params.push_back(*filter.assigned_to);
  }
}

}  // namespace

// Oldest first. The limit is written into the SQL as an integer, and there is no offset.
std::vector<core::PutAway> ReceivingRepository::list_put_aways(const core::PutAwayFilter& filter) {
  std::string sql = "SELECT * FROM put_aways WHERE 1=1";
  std::vector<SqlParam> params;
  append_put_away_conditions(filter, sql, params);
  sql += " ORDER BY created_at";
  if (filter.limit) sql += " LIMIT " + std::to_string(*filter.limit);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare(sql);
    st.bind_all(params);
    std::vector<core::PutAway> out;
    while (st.step()) out.push_back(read_put_away_row(st));
    return out;
  });
}

// Runs the task write, re-reads the task and refreshes its receipt's put-away total in one write
// transaction. No status is checked, so any transition is accepted. For an unknown id the update
// changes nothing and the readback raises database_error with `failure`.
core::PutAway ReceivingRepository::put_away_change(const base::Uuid& id, std::string_view failure,
                                                   const std::function<void(Connection&)>& write) {
  const std::string id_text = id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    write(conn);
    std::optional<core::PutAway> p = select_put_away(conn, id_text);
    if (!p) throw CommerceError::database_error(std::string(failure));
    // Every status change keeps the receipt's total to the tasks that are completed now.
    recompute_put_away_total(conn, p->receipt_id.to_string());
    return std::move(*p);
  });
}

// Sets the assignee and moves the task to 'assigned' in a single update.
core::PutAway ReceivingRepository::assign_put_away(const base::Uuid& id,
                                                   const std::string& assignee) {
  return put_away_change(id, "Failed to assign put-away", [&](Connection& conn) {
    execute(conn, "UPDATE put_aways SET assigned_to = ?1, status = ?2 WHERE id = ?3",
            {assignee, text_param("assigned"), uuid_param(id)});
  });
}

core::PutAway ReceivingRepository::start_put_away(const base::Uuid& id) {
  // Stamps `started_at` with the clock's time as the task moves to 'in_progress'.
  const std::string time = datetime_to_rfc3339(clock_->now());
  return put_away_change(id, "Failed to start put-away", [&](Connection& conn) {
    execute(conn, "UPDATE put_aways SET status = ?1, started_at = ?2 WHERE id = ?3",
            {text_param("in_progress"), time, uuid_param(id)});
  });
}

// The task is loaded first so a missing id gives not_found. An omitted destination keeps the
// planned `to_location_id`, and omitted notes keep the stored ones. Once the task reads
// 'completed', `put_away_change` adds its quantity to the receipt total.
core::PutAway ReceivingRepository::complete_put_away(const core::CompletePutAway& input) {
  const std::string time = datetime_to_rfc3339(clock_->now());
  return put_away_change(input.id, "Failed to complete put-away", [&](Connection& conn) {
    std::optional<core::PutAway> task = select_put_away(conn, input.id.to_string());
    if (!task) throw CommerceError::not_found();
    execute(
        conn,
        "UPDATE put_aways SET status = ?1, to_location_id = ?2, completed_at = ?3, notes = "
        "COALESCE(?4, notes) WHERE id = ?5",
        {text_param("completed"), int_param(input.to_location_id.value_or(task->to_location_id)),
         time, optional_text_param(input.notes), uuid_param(input.id)});
  });
}

// Cancelling a task that was completed takes its quantity back out of the receipt total when
// `put_away_change` recomputes it.
core::PutAway ReceivingRepository::cancel_put_away(const base::Uuid& id) {
  return put_away_change(id, "Failed to cancel put-away", [&](Connection& conn) {
    execute(conn, "UPDATE put_aways SET status = ?1 WHERE id = ?2",
            {text_param("cancelled"), uuid_param(id)});
  });
}

std::vector<core::PutAway> ReceivingRepository::get_pending_put_aways(
    const base::Uuid& receipt_id) {
  // A pending-status filter with no limit, so every pending task of the receipt is returned.
  return list_put_aways({.receipt_id = receipt_id, .status = core::PutAwayStatus::kPending});
}

// Counts with the same conditions as `list_put_aways`; the filter's limit is ignored.
int64_t ReceivingRepository::count_put_aways(const core::PutAwayFilter& filter) {
  std::string sql = "SELECT COUNT(*) FROM put_aways WHERE 1=1";
  std::vector<SqlParam> params;
  append_put_away_conditions(filter, sql, params);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return query_int64(*conn, sql, params); });
}

// Each order line becomes a receipt line: name gives the description, and quantity_ordered gives
// the expected quantity. An order with no lines gives a receipt with no lines. The receipt itself
// is written by `create_receipt` in its own write transaction.
core::Receipt ReceivingRepository::create_from_purchase_order(const base::Uuid& purchase_order_id,
                                                              int32_t warehouse_id) {
  const std::string po_text = purchase_order_id.to_string();
  PooledConnection conn = take_connection(*pool_);
  core::CreateReceipt input;
  mapped([&] {
    {
      auto st = conn->prepare(
          "SELECT sku, name, quantity_ordered, unit_cost FROM purchase_order_items WHERE "
          "purchase_order_id = ?1");
      st.bind_text(1, po_text);
      while (st.step()) {
        core::CreateReceiptItem item;
        item.sku = st.column_text(0);
        item.description = std::string(st.column_text(1));
        item.expected_quantity =
            parse_decimal_field(st.column_text(2), "purchase_order_item", "quantity");
        // A NULL or empty `unit_cost` leaves the line without a cost instead of failing the parse.
        if (!st.is_null(3) && !st.column_text(3).empty()) {
          item.unit_cost =
              parse_decimal_field(st.column_text(3), "purchase_order_item", "unit_cost");
        }
        input.items.push_back(std::move(item));
      }
    }
    std::optional<std::string> supplier;
    // Only SqliteError is caught here, so a failed supplier read still yields a receipt; a missing
    // or NULL supplier also leaves it unset.
    try {
      auto st = conn->prepare("SELECT supplier_id FROM purchase_orders WHERE id = ?1");
      st.bind_text(1, po_text);
      if (st.step() && !st.is_null(0)) supplier = std::string(st.column_text(0));
    } catch (const SqliteError&) {
      // An order that cannot be read gives a receipt without a supplier.
    }
    // A stored supplier id that is not a valid UUID still throws here.
    input.supplier_id = parse_optional_uuid_text(supplier, "purchase_order", "supplier_id");
  });
  input.receipt_type = core::ReceiptType::kPurchaseOrder;
  input.reference_type = "purchase_order";
  input.reference_id = purchase_order_id;
  input.warehouse_id = warehouse_id;
  input.notes = "Created from PO " + po_text;
  return create_receipt(input);
}

// Each receipt is created in its own transaction, so successes stay committed when later inputs
// fail. A `CommerceError` is recorded with the input's index and the loop goes on, while any other
// exception stops the batch.
BatchResult<core::Receipt> ReceivingRepository::create_batch(
    const std::vector<core::CreateReceipt>& inputs) {
  // Receipt batches take lists of any length.
  BatchResult<core::Receipt> result;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    try {
      result.add_success(create_receipt(inputs[i]));
    } catch (const CommerceError& e) {
      result.add_failure(e, i);
    }
  }
  return result;
}

// Unknown ids are skipped without error; the found receipts keep the order of `ids`, and each is
// fetched with its own lookup.
std::vector<core::Receipt> ReceivingRepository::get_batch(const std::vector<base::Uuid>& ids) {
  std::vector<core::Receipt> out;
  for (const auto& id : ids) {
    if (auto r = get_receipt(id)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace veltrane::db
