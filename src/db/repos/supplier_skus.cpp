/*
 * Stores supplier SKU rows in SQLite and maps them to core::SupplierSku values. Writes (create,
 * update, bulk_upsert) run inside with_write_transaction, and create and update read the row back
 * through query_row on the same connection. Reads and deletes take a pooled connection and run
 * inside mapped. Timestamps come from the injected clock as RFC 3339 text and are taken before the
 * transaction starts, so every row written by one call carries the same created_at/updated_at.
 */
#include "db/repos/supplier_skus.h"

#include <string>

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

namespace {

// Record name passed to the parse helpers so that a bad column value can be traced to this table.
constexpr std::string_view kLabel = "supplier_sku";

// Reads back a row by its id text on the connection that wrote it, so the caller sees its own
// uncommitted write. A missing row throws CommerceError::not_found rather than returning empty.
core::SupplierSku query_row(Connection& conn, const std::string& id) {
  auto st = conn.prepare("SELECT * FROM supplier_skus WHERE id = ?");
  st.bind_text(1, id);
  if (!st.step()) throw core::CommerceError::not_found();
  return read_supplier_sku_row(st);
}

}  // namespace

// Columns are looked up by name, so this works with the SELECT * used in this file whatever the
// table's column order.
core::SupplierSku read_supplier_sku_row(const Statement& row) {
  core::SupplierSku s;
  s.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  s.product_id = parse_uuid_text(read_text_column(row, "product_id"), kLabel, "product_id");
  s.supplier_id = parse_uuid_text(read_text_column(row, "supplier_id"), kLabel, "supplier_id");
  s.sku = read_text_column(row, "sku");
  s.unit_cost =
      parse_optional_decimal_text(read_optional_text_column(row, "unit_cost"), kLabel, "unit_cost");
  s.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  s.min_order_qty = parse_optional_decimal_text(read_optional_text_column(row, "min_order_qty"),
                                                kLabel, "min_order_qty");
  s.lead_time_days = read_optional_int32_at(row, row.column_index("lead_time_days"));
  // Any non-zero stored integer counts as preferred.
  s.is_preferred = read_integer_column(row, "is_preferred") != 0;
  s.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  s.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return s;
}

// A new SKU always starts with is_preferred 0, and its currency is "USD" when the input gives
// none; the only way to set the preferred flag is update.
core::SupplierSku SupplierSkuRepository::create(const core::CreateSupplierSku& in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO supplier_skus (id, product_id, supplier_id, sku, unit_cost, currency, "
            "min_order_qty, lead_time_days, is_preferred, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)",
            {id, uuid_param(in.product_id), uuid_param(in.supplier_id), in.sku,
             optional_decimal_param(in.unit_cost),
             std::string(in.currency ? in.currency->text() : "USD"),
             optional_decimal_param(in.min_order_qty), optional_int_param(in.lead_time_days), now,
             now});
    return query_row(conn, id);
  });
}

std::optional<core::SupplierSku> SupplierSkuRepository::get(const base::Uuid& id) {
  return find_by_id(*pool_, "supplier_skus", id, read_supplier_sku_row);
}

// Builds the SET list from the fields present in the input. updated_at is always first, so an
// input with no fields still gives valid SQL that only touches the timestamp. The parameters are
// pushed in the same order as their placeholders, and the id goes last for the WHERE clause. An
// unknown id updates nothing, and query_row then throws not_found.
core::SupplierSku SupplierSkuRepository::update(const base::Uuid& id,
                                                const core::UpdateSupplierSku& in) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  std::string sql = "UPDATE supplier_skus SET updated_at = ?";
  std::vector<SqlParam> params{now};
  if (in.sku) {
    sql += ", sku = ?";
    params.push_back(*in.sku);
  }
  if (in.unit_cost) {
    sql += ", unit_cost = ?";
    params.push_back(decimal_param(*in.unit_cost));
  }
  if (in.currency) {
    sql += ", currency = ?";
    params.push_back(std::string(in.currency->text()));
  }
  if (in.min_order_qty) {
    sql += ", min_order_qty = ?";
    params.push_back(decimal_param(*in.min_order_qty));
  }
  if (in.lead_time_days) {
    sql += ", lead_time_days = ?";
    params.push_back(int_param(*in.lead_time_days));
  }
  if (in.is_preferred) {
    sql += ", is_preferred = ?";
    params.push_back(bool_param(*in.is_preferred));
  }
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    return query_row(conn, id_text);
  });
}

std::vector<core::SupplierSku> SupplierSkuRepository::list(const core::SupplierSkuFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // "WHERE 1=1" lets each optional filter append its own " AND ..." clause without checking
    // whether it is the first.
    ListQuery query("SELECT * FROM supplier_skus WHERE 1=1");
    query.where_if("supplier_id", f.supplier_id);
    query.where_if("product_id", f.product_id);
    return query.run(*conn, "is_preferred DESC, sku ASC", f.limit, f.offset, read_supplier_sku_row);
  });
}

void SupplierSkuRepository::delete_sku(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] { execute(*conn, "DELETE FROM supplier_skus WHERE id = ?", {uuid_param(id)}); });
}

// Runs every item inside one write transaction and returns the sum of SQLite's change count per
// statement. For example, two new items and one existing (product, supplier, sku) give 3. An empty
// list gives 0.
uint64_t SupplierSkuRepository::bulk_upsert(const base::Uuid& supplier_id,
                                            const std::vector<core::SupplierSkuBulkItem>& items) {
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string supplier = supplier_id.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    uint64_t written = 0;
    for (const auto& item : items) {
      // On a conflict only unit_cost and updated_at change, so the existing row keeps its id,
      // currency, created_at and preferred flag. The fresh UUID bound for each item is used only
      // when the row is inserted.
      auto st = conn.prepare(
          "INSERT INTO supplier_skus (id, product_id, supplier_id, sku, unit_cost, currency, "
          "is_preferred, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'USD', 0, ?, ?) "
          "ON CONFLICT(product_id, supplier_id, sku) DO UPDATE SET "
          "unit_cost = excluded.unit_cost, updated_at = excluded.updated_at");
      const SqlParam params[] = {uuid_param(base::Uuid::new_v4()), uuid_param(item.product_id),
                                 supplier, item.sku, optional_decimal_param(item.unit_cost),
                                 now, now};
      st.bind_all(params);
      // Steps until the statement is done, so the upsert fully executes before its changes are
      // counted.
      while (st.step()) {
      }
      written += static_cast<uint64_t>(conn.changes());
    }
    return written;
  });
}

}  // namespace veltrane::db
