// Parents that announce lines and receive against them (inbound shipments, transfer orders):
// reading them with their lines, and receiving, where a line takes what arrives up to what it
// expects and its parent becomes partially or fully received.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "core/decimal_guard.h"
#include "core/enums/enum_text.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/pool.h"
#include "db/repo_support.h"
#include "db/sqlite_error.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

// The tables and columns a receiving parent keeps its lines in.
struct ReceivingLines {
  std::string_view parents;
  std::string_view items;
  std::string_view parent_column;
  std::string_view expected_column;
  std::string_view item_label;
  // How a parent's lines are ordered (" ORDER BY ...").
  std::string_view item_order;
  // Whether the over-receipt message also says what the line had already received.
  bool exceed_names_received;
};

// Parent `id` read by `read_parent` with its lines read by `read_item`; a SqliteError no-rows
// when there is no such parent.
template <class ReadParent, class ReadItem>
auto load_with_lines(Connection& conn, const ReceivingLines& t, const std::string& id,
                     ReadParent&& read_parent, ReadItem&& read_item) {
  auto parent = [&] {
    auto st = conn.prepare("SELECT * FROM " + std::string(t.parents) + " WHERE id = ?");
    st.bind_text(1, id);
    if (!st.step()) throw SqliteError::no_rows();
    return read_parent(st);
  }();
  auto st = conn.prepare("SELECT * FROM " + std::string(t.items) + " WHERE " +
                         std::string(t.parent_column) + " = ?" + std::string(t.item_order));
  st.bind_text(1, id);
  while (st.step()) parent.items.push_back(read_item(st));
  return parent;
}

// The parent `load(conn, id)` reads, or none when there is no such parent.
template <class Load>
auto find_with_lines(ConnectionPool& pool, const base::Uuid& id, Load&& load)
    -> std::optional<decltype(load(std::declval<Connection&>(), std::string()))> {
  PooledConnection conn = take_connection(pool);
  try {
    return load(*conn, id.to_string());
  } catch (const SqliteError& e) {
    if (e.kind() == SqliteError::Kind::NoRows) return std::nullopt;
    throw map_sqlite_error(e);
  }
}

// Gives listed parents their lines, reading the lines of a few hundred parents at a time.
template <class Parent, class ReadItem>
void attach_lines(Connection& conn, const ReceivingLines& t, std::vector<Parent>& parents,
                  ReadItem&& read_item) {
  constexpr std::size_t kChunk = 500;
  std::unordered_map<std::string, std::vector<decltype(read_item(std::declval<Statement&>()))>>
      items;
  for (std::size_t start = 0; start < parents.size(); start += kChunk) {
    const std::size_t n = std::min(kChunk, parents.size() - start);
    std::vector<SqlParam> ids;
    for (std::size_t i = start; i < start + n; ++i) ids.push_back(uuid_param(parents[i].id));
    auto st = conn.prepare("SELECT * FROM " + std::string(t.items) + " WHERE " +
                           std::string(t.parent_column) + " IN (" + sql_placeholders(n) + ")" +
                           std::string(t.item_order));
    st.bind_all(ids);
    while (st.step()) items[read_text_column(st, t.parent_column)].push_back(read_item(st));
  }
  for (auto& parent : parents) {
    auto it = items.find(parent.id.to_string());
    if (it != items.end()) parent.items = std::move(it->second);
  }
}

// Adds `quantity` to line `line_text` of parent `parent_text`; more than the line expects is a
// ValidationError, a line not of that parent a SqliteError no-rows.
void add_received_quantity(Connection& conn, const ReceivingLines& t,
                           const std::string& parent_text, const std::string& line_text,
                           const base::Decimal& quantity);

// Receives `quantity` on one line and settles the parent's status from all its lines: a
// cancelled parent stays cancelled, one with something received becomes partially received or,
// with everything in, received at `time`. `load(conn, id)` reads the parent with its items;
// `expected` names the item's expected quantity.
template <class Load, class Item>
auto receive_line_quantity(ConnectionPool& pool, const ReceivingLines& t,
                           const std::string& parent_text, const std::string& line_text,
                           const base::Decimal& quantity, const std::string& time, Load&& load,
                           base::Decimal Item::*expected) {
  if (!(quantity > base::Decimal())) {
    throw core::CommerceError::validation_error("receive quantity must be positive");
  }
  return with_write_transaction(pool, [&](Connection& conn) {
    add_received_quantity(conn, t, parent_text, line_text, quantity);
    const auto parent = load(conn, parent_text);
    using Status = decltype(parent.status);
    std::string status(core::enum_text(parent.status));
    SqlParam received_at = nullptr;
    if (parent.status != Status::kCancelled) {
      const auto [total_received, total_expected] = core::with_decimal_errors([&] {
        base::Decimal r, e;
        for (const auto& item : parent.items) {
          r += item.quantity_received;
          e += item.*expected;
        }
        return std::pair{r, e};
      });
      if (total_received > base::Decimal()) {
        if (total_received < total_expected) {
          status = "partially_received";
        } else {
          status = "received";
          received_at = time;
        }
      }
    }
    execute(conn,
            "UPDATE " + std::string(t.parents) +
                " SET status = ?, received_at = COALESCE(?, received_at), updated_at = ? "
                "WHERE id = ?",
            {status, received_at, time, parent_text});
    return load(conn, parent_text);
  });
}

}  // namespace veltrane::db
