/*
 * Stores stock snapshots as one header row plus one row per line, with quantities kept as decimal
 * text. A capture writes the header and all lines in one write transaction and reads the result
 * back through load. The same load rebuilds a full snapshot for get and latest, with its lines
 * sorted by sku. list returns only the headers, with lines left empty. Deletion removes the lines
 * before the header inside one transaction.
 */
#include "db/repos/stock_snapshots.h"

#include "core/decimal_guard.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "stock_snapshot";
constexpr std::string_view kLineLabel = "stock_snapshot_line";

// The block ends the header statement before the lines query is prepared on the same connection. A
// missing header gives nullopt without querying lines.
std::optional<core::StockSnapshot> load(Connection& conn, const std::string& id) {
  core::StockSnapshot snapshot;
  {
    auto st = conn.prepare("SELECT * FROM stock_snapshots WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) return std::nullopt;
    snapshot = read_stock_snapshot_row(st);
  }
  auto st =
      conn.prepare("SELECT * FROM stock_snapshot_lines WHERE stock_snapshot_id = ? ORDER BY sku");
  st.bind_text(1, id);
  while (st.step()) snapshot.lines.push_back(read_stock_snapshot_line_row(st));
  return snapshot;
}

}  // namespace

core::StockSnapshot read_stock_snapshot_row(const Statement& row) {
  core::StockSnapshot s;
  s.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  s.label = read_optional_text_column(row, "label");
  // total_skus is the number of lines given at capture, so two lines with the same sku count
  // twice.
  s.total_skus = read_integer_column(row, "total_skus");
  s.total_units = parse_decimal_text(read_text_column(row, "total_units"), kLabel, "total_units");
  s.captured_at = parse_datetime_value(read_text_column(row, "captured_at"), kLabel, "captured_at");
  return s;
}

core::StockSnapshotLine read_stock_snapshot_line_row(const Statement& row) {
  core::StockSnapshotLine l;
  l.id = parse_uuid_text(read_text_column(row, "id"), kLineLabel, "id");
  l.stock_snapshot_id =
      parse_uuid_text(read_text_column(row, "stock_snapshot_id"), kLineLabel, "stock_snapshot_id");
  l.product_id = parse_uuid_text(read_text_column(row, "product_id"), kLineLabel, "product_id");
  l.sku = read_text_column(row, "sku");
  l.quantity_on_hand =
      parse_decimal_text(read_text_column(row, "quantity_on_hand"), kLineLabel, "quantity_on_hand");
  l.quantity_available = parse_decimal_text(read_text_column(row, "quantity_available"), kLineLabel,
                                            "quantity_available");
  l.location = read_optional_text_column(row, "location");
  return l;
}

core::StockSnapshot StockSnapshotRepository::capture(core::CaptureStockSnapshot request) {
  // Rejected before any id is made or anything is written.
  if (request.lines.empty()) {
    throw core::CommerceError::validation_error("a stock snapshot requires at least one line");
  }
  const std::string id = base::Uuid::new_v4().to_string();
  // One timestamp is taken for the whole capture.
  const SqlParam captured_at = timestamp_param(clock_->now());
  // Sums quantity_on_hand of every line, for example 2.5 and 4 give 6.5. Decimal failures are
  // raised through with_decimal_errors before the transaction starts.
  const base::Decimal total_units = core::with_decimal_errors([&] {
    base::Decimal sum;
    for (const auto& line : request.lines) sum += line.quantity_on_hand;
    return sum;
  });
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO stock_snapshots (id, label, total_skus, total_units, captured_at) VALUES "
            "(?, ?, ?, ?, ?)",
            {id, optional_text_param(request.label), static_cast<int64_t>(request.lines.size()),
             decimal_param(total_units), captured_at});
    for (const auto& line : request.lines) {
      execute(conn,
              "INSERT INTO stock_snapshot_lines (id, stock_snapshot_id, product_id, sku, "
              "quantity_on_hand, quantity_available, location) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {uuid_param(base::Uuid::new_v4()), id, uuid_param(line.product_id), line.sku,
               decimal_param(line.quantity_on_hand), decimal_param(line.quantity_available),
               optional_text_param(line.location)});
    }
    // Read back inside the transaction, so the returned snapshot has the stored values and sku
    // order.
    auto stored = load(conn, id);
    if (!stored) throw SqliteError::no_rows();
    return std::move(*stored);
  });
}

std::optional<core::StockSnapshot> StockSnapshotRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return load(*conn, id.to_string()); });
}

std::optional<core::StockSnapshot> StockSnapshotRepository::latest() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::StockSnapshot> {
    std::string id;
    {
      // Newest captured_at wins; an empty table gives nullopt.
      auto st = conn->prepare("SELECT id FROM stock_snapshots ORDER BY captured_at DESC LIMIT 1");
      if (!st.step()) return std::nullopt;
      id = read_text_column(st, "id");
    }
    // The two queries run outside a transaction. If the row vanishes between them, the result is
    // not_found rather than nullopt.
    auto found = load(*conn, id);
    if (!found) throw core::CommerceError::not_found();
    return found;
  });
}

std::vector<core::StockSnapshot> StockSnapshotRepository::list(std::optional<uint32_t> limit,
                                                               std::optional<uint32_t> offset) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::string sql = "SELECT * FROM stock_snapshots ORDER BY captured_at DESC";
    append_limit_offset(sql, limit, offset);
    auto st = conn->prepare(sql);
    std::vector<core::StockSnapshot> out;
    while (st.step()) out.push_back(read_stock_snapshot_row(st));
    return out;
  });
}

void StockSnapshotRepository::delete_snapshot(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Lines go first so no line is left pointing at a removed header. A missing id deletes nothing
    // and still succeeds.
    execute(conn, "DELETE FROM stock_snapshot_lines WHERE stock_snapshot_id = ?", {id_text});
    execute(conn, "DELETE FROM stock_snapshots WHERE id = ?", {id_text});
  });
}

}  // namespace veltrane::db
