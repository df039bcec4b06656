/*
 * Stores B2B price levels, each with an adjustment type and value, and per-product price entries
 * keyed by the pair of level and product. Writes run in a write transaction and read the row back
 * on the same connection through kSelectById or the entry's key; reads take a pooled connection
 * and run their query inside mapped. set_entry is an upsert, so a level holds at most one price
 * per product, and delete_level removes a level's entries before the level itself.
 */
#include "db/repos/price_levels.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "price_level";
constexpr std::string_view kEntryLabel = "price_level_entry";
constexpr std::string_view kSelectById = "SELECT * FROM price_levels WHERE id = ?";

}  // namespace

core::PriceLevel read_price_level_row(const Statement& row) {
  core::PriceLevel l;
  l.id = read_uuid_column(row, "id", kLabel);
  l.name = read_text_column(row, "name");
  l.code = read_text_column(row, "code");
  l.description = read_optional_text_column(row, "description");
  l.adjustment_type = read_enum_column<core::PriceAdjustmentType>(row, "adjustment_type", kLabel);
  l.adjustment_value =
      parse_decimal_text(read_text_column(row, "adjustment_value"), kLabel, "adjustment_value");
  l.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  l.is_active = read_bool_column(row, "is_active");
  l.created_at = read_timestamp_column(row, "created_at", kLabel);
  l.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return l;
}

core::PriceLevelEntry read_price_level_entry_row(const Statement& row) {
  core::PriceLevelEntry e;
  e.price_level_id = read_uuid_column(row, "price_level_id", kEntryLabel);
  e.product_id = read_uuid_column(row, "product_id", kEntryLabel);
  e.price = parse_decimal_text(read_text_column(row, "price"), kEntryLabel, "price");
  e.created_at = read_timestamp_column(row, "created_at", kEntryLabel);
  e.updated_at = read_timestamp_column(row, "updated_at", kEntryLabel);
  return e;
}

core::PriceLevel PriceLevelRepository::create(core::CreatePriceLevel in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // A missing currency falls back to "USD"; the level is inserted active (is_active = 1).
  const std::string currency(in.currency ? in.currency->text() : "USD");
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO price_levels (id, name, code, description, adjustment_type, "
            "adjustment_value, currency, is_active, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {id, in.name, in.code, optional_text_param(in.description),
             enum_param(in.adjustment_type), decimal_param(in.adjustment_value), currency, now,
             now});
    // Read back inside the transaction so the returned level is the stored row, defaults included.
    return read_back(conn, kSelectById, {id}, read_price_level_row);
  });
}

std::optional<core::PriceLevel> PriceLevelRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return query_one(*conn, kSelectById, {uuid_param(id)}, read_price_level_row); });
}

// Only the fields set in the input become columns of the update; code and currency cannot be
// changed here.
core::PriceLevel PriceLevelRepository::update(const base::Uuid& id, core::UpdatePriceLevel in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    PartialUpdate update("price_levels", now);
    update.set_if("name", in.name);
    update.set_if("description", in.description);
    update.set_if("adjustment_type", in.adjustment_type, [](auto t) { return enum_param(t); });
    update.set_if("adjustment_value", in.adjustment_value, decimal_param);
    // Booleans are stored as integers through bool_param, which read_bool_column reads back.
    update.set_if("is_active", in.is_active, bool_param);
    update.run(conn, id_text);
    return read_back(conn, kSelectById, {id_text}, read_price_level_row);
  });
}

std::vector<core::PriceLevel> PriceLevelRepository::list(const core::PriceLevelFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM price_levels WHERE 1=1");
    // is_active is filtered only when the filter sets it; otherwise both active and inactive
    // levels come back.
    query.where_if("is_active", f.is_active, bool_param);
    return query.run(*conn, "name ASC", f.limit, f.offset, read_price_level_row);
  });
}

// Entries go first and both deletes share one transaction, so no entry is left naming a removed
// level; an unknown id deletes nothing and raises no error.
void PriceLevelRepository::delete_level(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "DELETE FROM price_level_entries WHERE price_level_id = ?", {id_text});
    execute(conn, "DELETE FROM price_levels WHERE id = ?", {id_text});
  });
}

core::PriceLevelEntry PriceLevelRepository::set_entry(const base::Uuid& level_id,
                                                      const base::Uuid& product_id,
                                                      const base::Decimal& price) {
  const std::string level = level_id.to_string();
  const std::string product = product_id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // The price is stored as decimal text, which read_price_level_entry_row parses back.
  const std::string price_text = price.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // On a second call for the same level and product only price and updated_at are overwritten,
    // so created_at keeps the value from the first insert.
    execute(conn,
            "INSERT INTO price_level_entries (price_level_id, product_id, price, created_at, "
            "updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?)\n"
            "                 ON CONFLICT(price_level_id, product_id) DO UPDATE SET\n"
            "                    price = excluded.price,\n"
            "                    updated_at = excluded.updated_at",
            {level, product, price_text, now, now});
    return read_back(conn,
                     "SELECT * FROM price_level_entries WHERE price_level_id = ? AND product_id = ?",
                     {level, product}, read_price_level_entry_row);
  });
}

// A single delete, run on a pooled connection without a write transaction; a missing entry is no
// error.
void PriceLevelRepository::delete_entry(const base::Uuid& level_id, const base::Uuid& product_id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    execute(*conn, "DELETE FROM price_level_entries WHERE price_level_id = ? AND product_id = ?",
            {uuid_param(level_id), uuid_param(product_id)});
  });
}

std::vector<core::PriceLevelEntry> PriceLevelRepository::list_entries(const base::Uuid& level_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Ordered by the product id's stored text.
    return query_rows(
        *conn, "SELECT * FROM price_level_entries WHERE price_level_id = ? ORDER BY product_id",
        {uuid_param(level_id)}, read_price_level_entry_row);
  });
}

}  // namespace veltrane::db
