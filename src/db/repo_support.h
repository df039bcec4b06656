// What every repository shares: taking a connection, turning SQLite-layer failures into
// CommerceError at the boundary, a plain write transaction, and parameter helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/errors.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/error_mapping.h"
#include "db/pool.h"

namespace veltrane::db {

// A pooled connection; the pool's time-out becomes DatabaseError
// "timed out waiting for connection...".
PooledConnection take_connection(ConnectionPool& pool);

// Runs `body`, turning a SqliteError into the CommerceError of map_sqlite_error.
template <class Body>
decltype(auto) mapped(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const SqliteError& e) {
    throw map_sqlite_error(e);
  }
}

// Runs `body`, turning a SqliteError into DatabaseError carrying the SQLite layer's own
// text, for the stores whose callers rely on that text rather than the mapped kinds.
template <class Body>
decltype(auto) sqlite_text_errors(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
}

// How a transaction frame reports SQLite-layer failures.
struct MappedErrors {
  template <class Body>
  decltype(auto) operator()(Body&& body) const {
    return mapped(std::forward<Body>(body));
  }
};
struct SqliteTextErrors {
  template <class Body>
  decltype(auto) operator()(Body&& body) const {
    return sqlite_text_errors(std::forward<Body>(body));
  }
};

// A plain "BEGIN IMMEDIATE" on one connection, without retry and without deferred foreign
// keys; rolled back unless committed. Failures are SqliteError.
class ImmediateTransaction {
 public:
  explicit ImmediateTransaction(Connection& conn);
  ~ImmediateTransaction();
  ImmediateTransaction(const ImmediateTransaction&) = delete;
  ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

// Runs `body(Connection&)` in an ImmediateTransaction on a pooled connection and commits;
// every failure rolls back and comes out as a CommerceError.
template <class Errors = MappedErrors, class Body>
auto with_immediate_transaction(ConnectionPool& pool, Body&& body)
    -> std::invoke_result_t<Body&, Connection&> {
  PooledConnection conn = take_connection(pool);
  return Errors{}([&]() -> std::invoke_result_t<Body&, Connection&> {
    ImmediateTransaction tx(*conn);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
      body(*conn);
      tx.commit();
    } else {
      auto value = body(*conn);
      tx.commit();
      return value;
    }
  });
}

// The all-or-nothing batch: every item in one transaction, whose first failure undoes them
// all. `each(conn, item)` gives the item's result.
template <class T, class Errors = MappedErrors, class Items, class Each>
std::vector<T> run_atomic(ConnectionPool& pool, const Items& items, Each&& each) {
  check_batch_size(items.size());
  if (items.empty()) return {};
  return with_immediate_transaction<Errors>(pool, [&](Connection& conn) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(each(conn, item));
    return out;
  });
}

// Numbers the engine makes up (a time part and a few random digits) can repeat one already
// stored; a valid call must not fail for that. `insert(number)` runs with numbers from
// `draw()` until one passes the unique constraint on `column` (as SQLite names it:
// "table.column"), at most kNumberDraws times, after which the last failure stands; with
// `chosen`, the caller's number, it runs once, since that number is never replaced. The statement
// that meets the constraint writes nothing, so the surrounding transaction goes on. Gives the
// number stored.
inline constexpr int kNumberDraws = 5;

bool is_unique_violation(const SqliteError& e, std::string_view column);
// The draw, or a number forced by force_generated_numbers.
std::string drawn_number(std::string_view column, std::string drawn);
// A seam for tests: the next `count` numbers generated for `column` are `number`, whatever
// is drawn.
void force_generated_numbers(std::string column, std::string number, int count);

template <class Draw, class Insert>
std::string insert_numbered(std::string_view column, Draw&& draw, Insert&& insert) {
  for (int attempt = 1;; ++attempt) {
    std::string number = drawn_number(column, draw());
    try {
      insert(number);
      return number;
    } catch (const SqliteError& e) {
      if (attempt == kNumberDraws || !is_unique_violation(e, column)) throw;
    }
  }
}

template <class Draw, class Insert>
std::string insert_numbered(std::string_view column, const std::optional<std::string>& chosen,
                            Draw&& draw, Insert&& insert) {
  if (chosen) {
    insert(*chosen);
    return *chosen;
  }
  return insert_numbered(column, std::forward<Draw>(draw), std::forward<Insert>(insert));
}

// Parameter values in their stored forms.
inline SqlParam text_param(std::string_view text) {
  return std::string(text);
}
inline SqlParam optional_text_param(const std::optional<std::string>& text) {
  if (text) return *text;
  return nullptr;
}
inline SqlParam uuid_param(const base::Uuid& id) {
  return id.to_string();
}
inline SqlParam optional_uuid_param(const std::optional<base::Uuid>& id) {
  if (id) return id->to_string();
  return nullptr;
}

// Identifiers bound in order, for "IN (?, ...)" lists.
inline std::vector<SqlParam> id_params(const std::vector<base::Uuid>& ids) {
  std::vector<SqlParam> params;
  params.reserve(ids.size());
  for (const auto& id : ids) params.push_back(uuid_param(id));
  return params;
}

// The rows of `table` whose id is one of `ids` (at most a batch of them), read by `read_row`.
template <class ReadRow>
auto select_by_ids(ConnectionPool& pool, std::string_view table,
                   const std::vector<base::Uuid>& ids, ReadRow&& read_row)
    -> std::vector<std::remove_cvref_t<decltype(read_row(std::declval<Statement&>()))>> {
  check_batch_size(ids.size());
  if (ids.empty()) return {};
  PooledConnection conn = take_connection(pool);
  return mapped([&] {
    auto st = conn->prepare("SELECT * FROM " + std::string(table) + " WHERE id IN (" +
                            sql_placeholders(ids.size()) + ")");
    st.bind_all(id_params(ids));
    std::vector<std::remove_cvref_t<decltype(read_row(st))>> out;
    while (st.step()) out.push_back(read_row(st));
    return out;
  });
}
inline SqlParam decimal_param(const base::Decimal& d) {
  return d.to_string();
}
inline SqlParam optional_decimal_param(const std::optional<base::Decimal>& d) {
  if (d) return d->to_string();
  return nullptr;
}
SqlParam timestamp_param(const base::Timestamp& t);
SqlParam optional_timestamp_param(const std::optional<base::Timestamp>& t);
inline SqlParam bool_param(bool b) {
  return static_cast<int64_t>(b ? 1 : 0);
}
inline SqlParam int_param(int64_t v) {
  return v;
}
template <class T>
SqlParam optional_int_param(const std::optional<T>& v) {
  if (v) return static_cast<int64_t>(*v);
  return nullptr;
}
template <core::DomainEnum E>
SqlParam enum_param(E value) {
  return std::string(core::enum_text(value));
}
template <core::DomainEnum E>
SqlParam optional_enum_param(const std::optional<E>& value) {
  if (value) return enum_param(*value);
  return nullptr;
}

// Prepares `sql`, binds `params` and runs it to completion.
void execute(Connection& conn, std::string_view sql, std::span<const SqlParam> params);
inline void execute(Connection& conn, std::string_view sql,
                    std::initializer_list<SqlParam> params) {
  execute(conn, sql, std::span<const SqlParam>(params.begin(), params.size()));
}

// The first column of the first row as a 64-bit integer (SqliteError no-rows when none).
int64_t query_int64(Connection& conn, std::string_view sql, std::span<const SqlParam> params);
inline int64_t query_int64(Connection& conn, std::string_view sql,
                           std::initializer_list<SqlParam> params) {
  return query_int64(conn, sql, std::span<const SqlParam>(params.begin(), params.size()));
}

// A 32-bit integer column; a value out of range is a conversion failure.
int32_t read_int32_column(const Statement& row, std::string_view column);
std::optional<int32_t> read_optional_int32_at(const Statement& row, int position);
int32_t checked_int32(int64_t value, int position);

// "Version conflict on <entity> <id>: expected version <v>".
core::CommerceError version_conflict(std::string entity, std::string id, int32_t version);

}  // namespace veltrane::db
