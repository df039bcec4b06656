/*
 * Stores shipping zones in SQLite, keeping countries, regions and postal codes as JSON string
 * arrays in text columns and turning each row back into a core::ShippingZone through
 * read_shipping_zone_row. Writes go through with_write_transaction and read the row back on the
 * same connection. Reads take a pooled connection and run inside mapped. Destination matching
 * filters in C++ rather than SQL: it loads every active zone in priority order and keeps those
 * whose three lists all hold the destination.
 */
#include "db/repos/shipping_zones.h"

#include <algorithm>

#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

namespace {

// Entity name passed to the parse helpers alongside each column name.
constexpr std::string_view kLabel = "shipping_zone";
constexpr std::string_view kSelectById = "SELECT * FROM shipping_zones WHERE id = ?";
// Shared by list and find_matching_zones, so both return zones in the same order.
constexpr std::string_view kOrder = " ORDER BY priority ASC, created_at DESC";

std::string json_list(const std::vector<std::string>& texts) {
  std::string out;
  write_json_string_array(texts, out);
  return out;
}

// Throws SqliteError::no_rows when the id is absent, so a write that read back nothing fails
// instead of returning an empty zone.
core::ShippingZone read_by_id(Connection& conn, const std::string& id) {
  auto st = conn.prepare(kSelectById);
  st.bind_text(1, id);
  if (!st.step()) throw SqliteError::no_rows();
  return read_shipping_zone_row(st);
}

// An empty list holds any value, even an absent one. A non-empty list needs a value that equals
// one entry exactly, so an absent region never matches a zone that lists regions.
bool holds(const std::vector<std::string>& entries, const std::optional<std::string>& value) {
  if (entries.empty()) return true;
  return value && std::find(entries.begin(), entries.end(), *value) != entries.end();
}

bool holds_postal_code(const std::vector<std::string>& entries,
                       const std::optional<std::string>& code) {
  if (entries.empty()) return true;
  if (!code) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    // A trailing "*" makes the entry a prefix: "75*" holds "75011" but not "7501" padded
    // differently, and a lone "*" holds any given code.
    if (!entry.empty() && entry.back() == '*') {
      return code->starts_with(std::string_view(entry).substr(0, entry.size() - 1));
    }
    return entry == *code;
  });
}

}  // namespace

core::ShippingZone read_shipping_zone_row(const Statement& row) {
  core::ShippingZone z;
  z.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  z.name = read_text_column(row, "name");
  z.countries = parse_string_list_json(read_text_column(row, "countries"), kLabel, "countries");
  z.regions = parse_string_list_json(read_text_column(row, "regions"), kLabel, "regions");
  z.postal_codes =
      parse_string_list_json(read_text_column(row, "postal_codes"), kLabel, "postal_codes");
  z.priority = read_int32_column(row, "priority");
  // Any nonzero stored value reads as active.
  z.is_active = read_int32_column(row, "is_active") != 0;
  z.created_at = parse_datetime_value(read_text_column(row, "created_at"), kLabel, "created_at");
  z.updated_at = parse_datetime_value(read_text_column(row, "updated_at"), kLabel, "updated_at");
  return z;
}

core::ShippingZone ShippingZoneRepository::create(const core::CreateShippingZone& in) {
  // The id and timestamp are made before the transaction; created_at and updated_at share the same
  // time.
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string time = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn,
            "INSERT INTO shipping_zones (id, name, countries, regions, postal_codes, priority, "
            "is_active, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)",
            {id, in.name, json_list(in.countries), json_list(in.regions),
             json_list(in.postal_codes), int_param(in.priority.value_or(0)), time, time});
    return read_by_id(conn, id);
  });
}

std::optional<core::ShippingZone> ShippingZoneRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&]() -> std::optional<core::ShippingZone> {
    auto st = conn->prepare(kSelectById);
    st.bind_text(1, id.to_string());
    if (!st.step()) return std::nullopt;
    return read_shipping_zone_row(st);
  });
}

core::ShippingZone ShippingZoneRepository::update(const base::Uuid& id,
                                                  const core::UpdateShippingZone& in) {
  // updated_at is always set, so the statement has at least one assignment even when no field is
  // given. Placeholders are pushed in the order their text is appended, with the id last.
  std::string sql = "UPDATE shipping_zones SET updated_at = ?";
  std::vector<SqlParam> params{datetime_to_rfc3339(clock_->now())};
  auto set = [&](const char* assignment, SqlParam value) {
    sql += assignment;
    params.push_back(std::move(value));
  };
  if (in.name) set(", name = ?", *in.name);
  if (in.countries) set(", countries = ?", json_list(*in.countries));
  if (in.regions) set(", regions = ?", json_list(*in.regions));
  if (in.postal_codes) set(", postal_codes = ?", json_list(*in.postal_codes));
  if (in.priority) set(", priority = ?", int_param(*in.priority));
  if (in.is_active) set(", is_active = ?", bool_param(*in.is_active));
  sql += " WHERE id = ?";
  const std::string id_text = id.to_string();
  params.push_back(id_text);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    execute(conn, sql, params);
    // When no row has the id, the UPDATE changes nothing and read_by_id throws no_rows.
    return read_by_id(conn, id_text);
  });
}

std::vector<core::ShippingZone> ShippingZoneRepository::list(
    const core::ShippingZoneFilter& filter) {
  std::string sql = "SELECT * FROM shipping_zones WHERE 1=1";
  std::vector<SqlParam> params;
  if (filter.country) {
    // The country as one whole JSON string of the stored array; LIKE still ignores ASCII case.
    sql += " AND countries LIKE ? ESCAPE '\\'";
    // For country FR the JSON text is ["FR"]; stripping the brackets leaves "FR" with its quotes,
    // so the pattern %"FR"% matches only a whole entry and not "FRA". Escaping keeps % or _ in the
    // country literal.
    const std::string list = json_list({*filter.country});
    params.push_back("%" + escape_like_pattern(std::string_view(list).substr(1, list.size() - 2)) +
                     "%");
  }
  if (filter.is_active) {
    sql += " AND is_active = ?";
    params.push_back(bool_param(*filter.is_active));
  }
  sql += kOrder;
  append_limit_offset(sql, filter.limit, filter.offset);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::ShippingZone> zones;
    auto st = conn->prepare(sql);
    st.bind_all(params);
    while (st.step()) zones.push_back(read_shipping_zone_row(st));
    return zones;
  });
}

void ShippingZoneRepository::delete_zone(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // The affected row count is not checked, so deleting a missing id succeeds.
  mapped([&] { execute(*conn, "DELETE FROM shipping_zones WHERE id = ?", {id.to_string()}); });
}

std::vector<core::ShippingZone> ShippingZoneRepository::find_matching_zones(
    const std::string& country, const std::optional<std::string>& region,
    const std::optional<std::string>& postal_code) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    std::vector<core::ShippingZone> zones;
    auto st =
        conn->prepare("SELECT * FROM shipping_zones WHERE is_active = 1" + std::string(kOrder));
    // Rows are filtered one by one as they are read, so kept zones stay in priority order.
    while (st.step()) {
      core::ShippingZone zone = read_shipping_zone_row(st);
      if (holds(zone.countries, country) && holds(zone.regions, region) &&
          holds_postal_code(zone.postal_codes, postal_code)) {
        zones.push_back(std::move(zone));
      }
    }
    return zones;
  });
}

}  // namespace veltrane::db
