/*
 * Stores snapshots of store-wide counts (channels, warehouses, products, open orders) together
 * with a health grade and a JSON document of signals. capture works out the id, the capture time,
 * the health grade and the signals text before it takes a connection. It then inserts the row and
 * reads it back by id through the same row reader that get, latest and list use, so its result
 * matches what a later read returns. Each public method takes its own pooled connection and runs
 * its statements inside mapped.
 */
#include "db/repos/topology_snapshots.h"

#include "base/json_writer.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/values.h"

namespace veltrane::db {
namespace {

constexpr std::string_view kLabel = "topology_snapshot";

// Reads only the first row; a statement with no rows gives an empty optional rather than an error.
std::optional<core::TopologySnapshot> first_row(Statement& st) {
  if (!st.step()) return std::nullopt;
  return read_topology_snapshot_row(st);
}

}  // namespace

core::TopologySnapshot read_topology_snapshot_row(const Statement& row) {
  core::TopologySnapshot s;
  const std::string signals = read_text_column(row, "signals");
  s.id = parse_uuid_text(read_text_column(row, "id"), kLabel, "id");
  s.channels_total = read_integer_column(row, "channels_total");
  s.channels_active = read_integer_column(row, "channels_active");
  s.warehouses_total = read_integer_column(row, "warehouses_total");
  s.products_total = read_integer_column(row, "products_total");
  s.open_orders = read_integer_column(row, "open_orders");
  s.health =
      parse_enum_column<core::HealthGrade>(read_text_column(row, "health"), kLabel, "health");
  // A parse fault is reported under the "topology_snapshot" label and the "signals" column.
  s.signals = parse_json_value_text(signals, kLabel, "signals");
  s.captured_at = parse_datetime_value(read_text_column(row, "captured_at"), kLabel, "captured_at");
  return s;
}

core::TopologySnapshot TopologySnapshotRepository::capture(
    const core::CaptureTopologySnapshot& input) {
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string captured_at = datetime_to_rfc3339(clock_->now());
  // The health grade is always derived from the counts in the input, never taken from the caller.
  const core::HealthGrade health = core::derive_health_grade(input);
  // Keys are written in the normalized order rather than the input's, so the stored text does not
  // depend on how the caller built the object.
  const std::string signals =
      base::json::write_compact(input.signals, base::json::KeyOrder::kNormalized);
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    execute(*conn,
            "INSERT INTO topology_snapshots (id, channels_total, channels_active, "
            "warehouses_total, products_total, open_orders, health, signals, captured_at)\n"
            "             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, input.channels_total, input.channels_active, input.warehouses_total,
             input.products_total, input.open_orders, enum_param(health), signals, captured_at});
    auto st = conn->prepare("SELECT * FROM topology_snapshots WHERE id = ?");
    st.bind_text(1, id);
    auto stored = first_row(st);
    // If the row just inserted cannot be read back, capture throws instead of returning a value
    // that the table does not hold.
    if (!stored) throw SqliteError::no_rows();
    return std::move(*stored);
  });
}

std::optional<core::TopologySnapshot> TopologySnapshotRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM topology_snapshots WHERE id = ?");
    st.bind_text(1, id.to_string());
    return first_row(st);
  });
}

std::optional<core::TopologySnapshot> TopologySnapshotRepository::latest() {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // Ordering compares the stored RFC 3339 text; rows with equal capture times come back in no
    // defined order.
    auto st = conn->prepare("SELECT * FROM topology_snapshots ORDER BY captured_at DESC LIMIT 1");
    return first_row(st);
  });
}

std::vector<core::TopologySnapshot> TopologySnapshotRepository::list(
    const core::TopologySnapshotFilter& filter) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    // The constant true condition lets where_if append each optional filter with the same
    // connective.
    ListQuery query("SELECT * FROM topology_snapshots WHERE 1=1");
    query.where_if("health", filter.health);
    return query.run(*conn, "captured_at DESC", filter.limit, filter.offset,
                     read_topology_snapshot_row);
  });
}

void TopologySnapshotRepository::delete_snapshot(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  // Deleting an unknown id removes nothing, and the affected-row count is not checked.
  mapped([&] { execute(*conn, "DELETE FROM topology_snapshots WHERE id = ?", {id.to_string()}); });
}

}  // namespace veltrane::db
