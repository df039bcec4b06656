/*
 * Stores price schedules, which are prioritised per-product price lists with an optional start and
 * end, together with their entries keyed by schedule and product. Create, update and set_entry
 * write in a write transaction and read the row back on the same connection; reads take a pooled
 * connection and run inside mapped. resolve_price joins the active schedules with their entries
 * for one product, walks them best first, and returns the first entry price whose schedule's
 * window holds the given instant.
 */
#include "db/repos/price_schedules.h"

#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "price_schedule";
constexpr std::string_view kEntryLabel = "price_schedule_entry";
constexpr std::string_view kSelectById = "SELECT * FROM price_schedules WHERE id = ?";

}  // namespace

core::PriceSchedule read_price_schedule_row(const Statement& row) {
  core::PriceSchedule s;
  s.id = read_uuid_column(row, "id", kLabel);
  s.name = read_text_column(row, "name");
  s.code = read_optional_text_column(row, "code");
  s.currency = parse_currency_code_text(read_text_column(row, "currency"), kLabel);
  s.starts_at = read_optional_timestamp_column(row, "starts_at", kLabel);
  s.ends_at = read_optional_timestamp_column(row, "ends_at", kLabel);
  s.is_active = read_bool_column(row, "is_active");
  s.priority = read_int32_column(row, "priority");
  s.created_at = read_timestamp_column(row, "created_at", kLabel);
  s.updated_at = read_timestamp_column(row, "updated_at", kLabel);
  return s;
}

core::PriceScheduleEntry read_price_schedule_entry_row(const Statement& row) {
  core::PriceScheduleEntry e;
  e.price_schedule_id = read_uuid_column(row, "price_schedule_id", kEntryLabel);
  e.product_id = read_uuid_column(row, "product_id", kEntryLabel);
  e.price = parse_decimal_text(read_text_column(row, "price"), kEntryLabel, "price");
  e.created_at = read_timestamp_column(row, "created_at", kEntryLabel);
  e.updated_at = read_timestamp_column(row, "updated_at", kEntryLabel);
  return e;
}

core::PriceSchedule PriceScheduleRepository::create(core::CreatePriceSchedule in) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  // A missing currency falls back to "USD"; schedules are created active, and a missing start or
  // end is stored as null.
  const std::string currency(in.currency ? in.currency->text() : "USD");
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO price_schedules (id, name, code, currency, starts_at, ends_at, "
            "is_active, priority, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
            {id, in.name, optional_text_param(in.code), currency,
             optional_timestamp_param(in.starts_at), optional_timestamp_param(in.ends_at),
             int_param(in.priority), now, now});
    return read_back(conn, kSelectById, {id}, read_price_schedule_row);
  });
}

std::optional<core::PriceSchedule> PriceScheduleRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped(
      [&] { return query_one(*conn, kSelectById, {uuid_param(id)}, read_price_schedule_row); });
}

core::PriceSchedule PriceScheduleRepository::update(const base::Uuid& id,
                                                    core::UpdatePriceSchedule in) {
  const std::string id_text = id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Only the fields set in the input are written; currency cannot be changed here.
    PartialUpdate update("price_schedules", now);
    update.set_if("name", in.name);
    update.set_if("code", in.code);
    update.set_if("starts_at", in.starts_at, timestamp_param);
    update.set_if("ends_at", in.ends_at, timestamp_param);
    update.set_if("is_active", in.is_active, bool_param);
    // The priority goes through int_param, wrapped in a lambda taking int32_t.
    update.set_if("priority", in.priority, [](int32_t p) { return int_param(p); });
    update.run(conn, id_text);
    return read_back(conn, kSelectById, {id_text}, read_price_schedule_row);
  });
}

std::vector<core::PriceSchedule> PriceScheduleRepository::list(const core::PriceScheduleFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM price_schedules WHERE 1=1");
    query.where_if("is_active", f.is_active, bool_param);
    // Higher priority first; among equal priorities the newest comes first.
    return query.run(*conn, "priority DESC, created_at DESC", f.limit, f.offset,
                     read_price_schedule_row);
  });
}

// Entries are removed before the schedule in one transaction, so none remains naming a removed
// schedule.
void PriceScheduleRepository::delete_schedule(const base::Uuid& id) {
  const std::string id_text = id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, "DELETE FROM price_schedule_entries WHERE price_schedule_id = ?", {id_text});
    execute(conn, "DELETE FROM price_schedules WHERE id = ?", {id_text});
  });
}

core::PriceScheduleEntry PriceScheduleRepository::set_entry(const base::Uuid& schedule_id,
                                                            const base::Uuid& product_id,
                                                            const base::Decimal& price) {
  const std::string schedule = schedule_id.to_string();
  const std::string product = product_id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string price_text = price.to_string();
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // An existing pair keeps its created_at; only price and updated_at take the new values.
    execute(conn,
            "INSERT INTO price_schedule_entries (price_schedule_id, product_id, price, "
            "created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, ?)\n"
            "                 ON CONFLICT(price_schedule_id, product_id) DO UPDATE SET\n"
            "                    price = excluded.price,\n"
            "                    updated_at = excluded.updated_at",
            {schedule, product, price_text, now, now});
    return read_back(
        conn, "SELECT * FROM price_schedule_entries WHERE price_schedule_id = ? AND product_id = ?",
        {schedule, product}, read_price_schedule_entry_row);
  });
}

void PriceScheduleRepository::delete_entry(const base::Uuid& schedule_id,
                                           const base::Uuid& product_id) {
  PooledConnection conn = take_connection(*pool_);
  mapped([&] {
    // One delete on a pooled connection, outside a write transaction; a missing entry is no error.
    execute(*conn,
            "DELETE FROM price_schedule_entries WHERE price_schedule_id = ? AND product_id = ?",
            {uuid_param(schedule_id), uuid_param(product_id)});
  });
}

std::vector<core::PriceScheduleEntry> PriceScheduleRepository::list_entries(
    const base::Uuid& schedule_id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    return query_rows(
        *conn,
        "SELECT * FROM price_schedule_entries WHERE price_schedule_id = ? ORDER BY product_id",
        {uuid_param(schedule_id)}, read_price_schedule_entry_row);
  });
}

// SQL narrows the rows to active schedules with an entry for the product; the time window is
// checked in code, row by row.
std::optional<base::Decimal> PriceScheduleRepository::resolve_price(const base::Uuid& product_id,
                                                                    const base::Timestamp& at) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<base::Decimal> {
    // Every active schedule that has an entry for the product, best first; the rowid breaks
    // ties between schedules created at the same instant in favour of the newer one. Windows
    // are compared on the parsed instants, since stored texts may differ in form.
    auto st = conn->prepare(
        "SELECT s.*, e.price AS entry_price FROM price_schedules s\n"
        "  JOIN price_schedule_entries e ON e.price_schedule_id = s.id\n"
        " WHERE e.product_id = ? AND s.is_active = 1\n"
        " ORDER BY s.priority DESC, s.created_at DESC, s.rowid DESC");
    // The product id is bound as its string form to match the stored text.
    st.bind_text(1, product_id.to_string());
    while (st.step()) {
      const core::PriceSchedule schedule = read_price_schedule_row(st);
      // A schedule whose window does not hold `at` is skipped and the next best is tried; e.g.
      // with a priority-10 schedule that ended before `at` and a priority-3 one with no end, the
      // priority-3 price is returned.
      if (!core::schedule_window_holds(schedule, at)) continue;
      // The entry price is read through its alias, a name kept apart from the schedule columns
      // that s.* brings in.
      const std::string text = read_text_column(st, "entry_price");
      std::string fault;
      auto price = base::Decimal::parse(text, &fault);
      // A stored price that does not parse throws database_error with the parser's message instead
      // of falling through to the next schedule.
      if (!price) throw core::CommerceError::database_error(fault);
      return price;
    }
    // Reached when no row passes, including when the product has no entries at all.
    return std::nullopt;
  });
}

}  // namespace veltrane::db
