/*
 * Stores held channel orders and their lines in purgatory_orders and purgatory_line_items.
 * Ingesting, mapping and posting each run inside with_write_transaction on the pool and end by
 * reloading the order through load_purgatory_order, so callers get the stored order with its lines
 * sorted by external_sku; delete_order returns nothing. Reads take one pooled connection, and list
 * fetches a page's lines in batches and hands them back to their orders by id. Mapping changes
 * chosen fields of one line, and post marks an order posted only when it is ready.
 */
#include "db/repos/purgatory.h"

#include <algorithm>
#include <unordered_map>

#include "db/batch.h"
#include "db/repo_support.h"
#include "db/statement_builders.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

// Record labels handed to the UUID and timestamp readers and to the metadata parse, so a bad
// stored value is reported against the kind of row it came from.
constexpr std::string_view kOrderLabel = "purgatory_order";
constexpr std::string_view kLineLabel = "purgatory_line";
// Line loads of a listed page go by IN lists of at most this many order ids.
constexpr std::size_t kLineBatch = 500;

// The order with its lines, or none.
std::optional<core::PurgatoryOrder> find_purgatory_order(Connection& conn, const std::string& id) {
  // query_one gives no value when no order row matches, and then the line query below is never
  // run.
  auto order = query_one(conn, "SELECT * FROM purgatory_orders WHERE id = ?", {id},
                         read_purgatory_order_row);
  if (!order) return std::nullopt;
  // Lines come back sorted by external_sku, the same order list uses, so a single order and a
  // listed one present their lines alike.
  order->items = query_rows(
      conn, "SELECT * FROM purgatory_line_items WHERE purgatory_order_id = ? ORDER BY external_sku",
      {id}, read_purgatory_line_row);
  return order;
}

// The throwing form for callers that have just written the order in the same transaction; an
// absent row becomes NotFound.
core::PurgatoryOrder load_purgatory_order(Connection& conn, const std::string& id) {
  auto order = find_purgatory_order(conn, id);
  if (!order) throw core::CommerceError::not_found();
  return std::move(*order);
}

// True when the query yields at least one row; the key values bind to the placeholders in the
// order given, and the statement is stepped once only.
bool row_exists(Connection& conn, std::string_view sql, std::initializer_list<SqlParam> key) {
  auto st = conn.prepare(sql);
  st.bind_all(std::span<const SqlParam>(key.begin(), key.size()));
  return st.step();
}

}  // namespace

core::PurgatoryOrder read_purgatory_order_row(const Statement& row) {
  core::PurgatoryOrder o;
  // The metadata text is read into a string here and parsed as JSON below; a text that does not
  // parse is reported against this order label and the metadata column.
  const std::string metadata = read_text_column(row, "metadata");
  o.id = read_uuid_column(row, "id", kOrderLabel);
  o.channel_id = read_optional_uuid_column(row, "channel_id", kOrderLabel);
  o.external_order_id = read_text_column(row, "external_order_id");
  o.external_status = read_optional_text_column(row, "external_status");
  o.is_posted = read_bool_column(row, "is_posted");
  o.hold_reason = read_optional_text_column(row, "hold_reason");
  o.metadata = parse_json_value_text(metadata, kOrderLabel, "metadata");
  o.created_at = read_timestamp_column(row, "created_at", kOrderLabel);
  o.updated_at = read_timestamp_column(row, "updated_at", kOrderLabel);
  return o;
}

core::PurgatoryLineItem read_purgatory_line_row(const Statement& row) {
  core::PurgatoryLineItem l;
  l.id = read_uuid_column(row, "id", kLineLabel);
  l.purgatory_order_id = read_uuid_column(row, "purgatory_order_id", kLineLabel);
  l.external_sku = read_text_column(row, "external_sku");
  l.product_id = read_optional_uuid_column(row, "product_id", kLineLabel);
  // Quantity is stored as text and parsed as a decimal, so a stored value that is not a decimal
  // fails the whole read.
  l.quantity = parse_decimal_text(read_text_column(row, "quantity"), kLineLabel, "quantity");
  l.ignore_item = read_bool_column(row, "ignore_item");
  l.non_physical = read_bool_column(row, "non_physical");
  return l;
}

core::PurgatoryOrder PurgatoryRepository::ingest(core::IngestPurgatoryOrder in) {
  // Checked before any id is made or connection taken, so an order with no lines writes nothing.
  if (in.items.empty()) {
    throw core::CommerceError::validation_error("an ingested order requires at least one line");
  }
  // The id and the single timestamp are fixed before the transaction, so the order's created_at
  // and updated_at start equal.
  const std::string id = base::Uuid::new_v4().to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  const std::string metadata = json_value_text(in.metadata);
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // New orders start unposted, with no hold_reason written; each line below starts neither
    // ignored nor non-physical, whatever the input held.
    execute(conn,
            "INSERT INTO purgatory_orders (id, channel_id, external_order_id, external_status, "
            "is_posted, metadata, created_at, updated_at)\n"
            "                 VALUES (?, ?, ?, ?, 0, ?, ?, ?)",
            {id, optional_uuid_param(in.channel_id), in.external_order_id,
             optional_text_param(in.external_status), metadata, now, now});
    // Each line gets its own fresh v4 id; the order id ties it to the order inserted above.
    for (const auto& line : in.items) {
      execute(conn,
              "INSERT INTO purgatory_line_items (id, purgatory_order_id, external_sku, "
              "product_id, quantity, ignore_item, non_physical)\n"
              "                     VALUES (?, ?, ?, ?, ?, 0, 0)",
              {base::Uuid::new_v4().to_string(), id, line.external_sku,
               optional_uuid_param(line.product_id), decimal_param(line.quantity)});
    }
    // Reading back gives the stored form, with lines sorted by external_sku rather than in input
    // order.
    return load_purgatory_order(conn, id);
  });
}

std::optional<core::PurgatoryOrder> PurgatoryRepository::get(const base::Uuid& id) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] { return find_purgatory_order(*conn, id.to_string()); });
}

std::vector<core::PurgatoryOrder> PurgatoryRepository::list(const core::PurgatoryOrderFilter& f) {
  PooledConnection conn = take_connection(*pool_);
  return mapped([&] {
    ListQuery query("SELECT * FROM purgatory_orders WHERE 1=1");
    query.where_if("channel_id", f.channel_id, uuid_param);
    // The posted filter always applies: with is_posted absent the page holds unposted orders only,
    // and posted ones must be asked for with true.
    query.where("is_posted", bool_param(f.is_posted.value_or(false)));
    std::vector<core::PurgatoryOrder> orders =
        query.run(*conn, "created_at DESC", f.limit, f.offset, read_purgatory_order_row);
    // An empty page skips the line queries, so an IN list is never built without ids.
    if (orders.empty()) return orders;

    std::unordered_map<std::string, std::vector<core::PurgatoryLineItem>> lines;
    lines.reserve(orders.size());
    // Ids go out in slices of kLineBatch; 1200 orders make three queries of 500, 500 and 200
    // placeholders.
    for (std::size_t start = 0; start < orders.size(); start += kLineBatch) {
      const std::size_t end = std::min(orders.size(), start + kLineBatch);
      std::vector<SqlParam> ids;
      ids.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) ids.push_back(uuid_param(orders[i].id));
      auto st = conn->prepare(
          "SELECT * FROM purgatory_line_items WHERE purgatory_order_id IN (" +
          sql_placeholders(ids.size()) + ") ORDER BY external_sku");
      st.bind_all(ids);
      while (st.step()) {
        // The owning order id is read from each line row so lines from one IN query can be handed
        // back to their orders.
        std::string order_id = read_text_column(st, "purgatory_order_id");
        lines[std::move(order_id)].push_back(read_purgatory_line_row(st));
      }
    }
    // Lines are moved out of the map; an order with no line rows keeps the items it was read with.
    for (auto& order : orders) {
      auto it = lines.find(order.id.to_string());
      if (it != lines.end()) order.items = std::move(it->second);
    }
    return orders;
  });
}

core::PurgatoryOrder PurgatoryRepository::map_line(const base::Uuid& order_id,
                                                   const base::Uuid& line_id,
                                                   core::MapPurgatoryLine in) {
  const std::string order = order_id.to_string();
  const std::string line = line_id.to_string();
  // Taken once, before the transaction, and written as the order's updated_at.
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // A line of another order, or none at all, is refused rather than reported as a change.
    if (!row_exists(conn, "SELECT 1 FROM purgatory_orders WHERE id = ?", {order}) ||
        !row_exists(conn,
                    "SELECT 1 FROM purgatory_line_items WHERE id = ? AND purgatory_order_id = ?",
                    {line, order})) {
      throw core::CommerceError::not_found();
    }
    // Builds the SET list only from fields present in the input; with just ignore_item given it
    // becomes "ignore_item = ?" with one bound value.
    std::string assignments;
    std::vector<SqlParam> params;
    auto assign = [&](std::string_view column, SqlParam value) {
      if (!assignments.empty()) assignments += ", ";
      assignments += column;
      assignments += " = ?";
      params.push_back(std::move(value));
    };
    if (in.product_id) assign("product_id", uuid_param(*in.product_id));
    if (in.ignore_item) assign("ignore_item", bool_param(*in.ignore_item));
    if (in.non_physical) assign("non_physical", bool_param(*in.non_physical));
    // With no field given the line is left untouched, but the order's updated_at is still set
    // below.
    if (!assignments.empty()) {
      // The line and order ids go after the SET values to match the placeholder order of the
      // statement.
      params.emplace_back(line);
      params.emplace_back(order);
      execute(conn,
              "UPDATE purgatory_line_items SET " + assignments +
                  " WHERE id = ? AND purgatory_order_id = ?",
              params);
    }
    execute(conn, "UPDATE purgatory_orders SET updated_at = ? WHERE id = ?", {now, order});
    return load_purgatory_order(conn, order);
  });
}

core::PurgatoryOrder PurgatoryRepository::post(const base::Uuid& order_id) {
  const std::string id = order_id.to_string();
  const std::string now = datetime_to_rfc3339(clock_->now());
  return with_write_transaction(*pool_, [&](Connection& conn) {
    // Loading inside the same transaction means the checks below see the rows the update then
    // changes; an unknown order is NotFound.
    const core::PurgatoryOrder held = load_purgatory_order(conn, id);
    // Checked before readiness, so an already posted order reports a conflict even if lines are
    // unresolved.
    if (held.is_posted) throw core::CommerceError::conflict("order is already posted");
    if (!held.is_ready_to_post()) {
      throw core::CommerceError::validation_error(std::to_string(held.unresolved_count()) +
                                                  " line(s) still unresolved");
    }
    // Posting also clears any hold reason.
    execute(conn,
            "UPDATE purgatory_orders SET is_posted = 1, hold_reason = NULL, updated_at = ? WHERE "
            "id = ?",
            {now, id});
    return load_purgatory_order(conn, id);
  });
}

void PurgatoryRepository::delete_order(const base::Uuid& order_id) {
  const std::string id = order_id.to_string();
  with_write_transaction(*pool_, [&](Connection& conn) {
    // Lines are deleted before the order row; an unknown id deletes nothing and raises nothing.
    execute(conn, "DELETE FROM purgatory_line_items WHERE purgatory_order_id = ?", {id});
    execute(conn, "DELETE FROM purgatory_orders WHERE id = ?", {id});
  });
}

}  // namespace veltrane::db
