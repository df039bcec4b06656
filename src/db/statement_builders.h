// The statement shapes the B2B and integration repositories share: a partial update that
// always moves updated_at, a filtered list with its page, rows read into records, and the
// read-back of a written row inside its transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/json_columns.h"
#include "db/repo_support.h"
#include "db/values.h"

namespace veltrane::db {

// "UPDATE <table> SET updated_at = ?, <column> = ?, ... WHERE id = ?": one assignment per field
// given, in the order they are added, the id bound last. The changed-row count is the
// caller's business: the read-back tells a missing row.
class PartialUpdate {
 public:
  PartialUpdate(std::string_view table, std::string now) {
    sql_ = "UPDATE ";
    sql_ += table;
    sql_ += " SET updated_at = ?";
    params_.emplace_back(std::move(now));
  }

  void set(std::string_view column, SqlParam value) {
    sql_ += ", ";
    sql_ += column;
    sql_ += " = ?";
    params_.push_back(std::move(value));
  }
  // Adds the assignment only when the field is given, its value made by `to_param`.
  template <class T, class ToParam>
  void set_if(std::string_view column, const std::optional<T>& field, ToParam&& to_param) {
    if (field) set(column, to_param(*field));
  }
  template <class T>
  void set_if(std::string_view column, const std::optional<T>& field) {
    if (field) set(column, SqlParam(*field));
  }

  void run(Connection& conn, std::string id) {
    sql_ += " WHERE id = ?";
    params_.emplace_back(std::move(id));
    execute(conn, sql_, params_);
  }

 private:
  std::string sql_;
  std::vector<SqlParam> params_;
};

// Every row of `sql` read by `read_row`, in result order; one unreadable row fails them all.
template <class ReadRow>
auto query_rows(Connection& conn, std::string_view sql, std::span<const SqlParam> params,
                ReadRow&& read_row)
    -> std::vector<std::remove_cvref_t<decltype(read_row(std::declval<const Statement&>()))>> {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  std::vector<std::remove_cvref_t<decltype(read_row(std::declval<const Statement&>()))>> out;
  while (st.step()) out.push_back(read_row(st));
  return out;
}
template <class ReadRow>
auto query_rows(Connection& conn, std::string_view sql, std::initializer_list<SqlParam> params,
                ReadRow&& read_row) {
  return query_rows(conn, sql, std::span<const SqlParam>(params.begin(), params.size()),
                    std::forward<ReadRow>(read_row));
}

// The first row of `sql`, or none.
template <class ReadRow>
auto query_one(Connection& conn, std::string_view sql, std::span<const SqlParam> params,
               ReadRow&& read_row)
    -> std::optional<std::remove_cvref_t<decltype(read_row(std::declval<const Statement&>()))>> {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  if (!st.step()) return std::nullopt;
  return read_row(st);
}
template <class ReadRow>
auto query_one(Connection& conn, std::string_view sql, std::initializer_list<SqlParam> params,
               ReadRow&& read_row) {
  return query_one(conn, sql, std::span<const SqlParam>(params.begin(), params.size()),
                   std::forward<ReadRow>(read_row));
}

// The first row of `sql` with `key` bound, on a pooled connection, or none.
template <class ReadRow>
auto find_one(ConnectionPool& pool, std::string_view sql, SqlParam key, ReadRow&& read_row) {
  PooledConnection conn = take_connection(pool);
  return mapped([&] { return query_one(*conn, sql, {std::move(key)}, read_row); });
}

// The row of `table` with this id, or none.
template <class ReadRow>
auto find_by_id(ConnectionPool& pool, std::string_view table, const base::Uuid& id,
                ReadRow&& read_row) {
  return find_one(pool, "SELECT * FROM " + std::string(table) + " WHERE id = ?", id.to_string(),
                  std::forward<ReadRow>(read_row));
}

// A written row read back on the transaction's own connection; no row is NotFound, which
// rolls the transaction back.
template <class ReadRow>
auto read_back(Connection& conn, std::string_view sql, std::initializer_list<SqlParam> key,
               ReadRow&& read_row) {
  auto row = query_one(conn, sql, key, std::forward<ReadRow>(read_row));
  if (!row) throw core::CommerceError::not_found();
  return std::move(*row);
}

// "<base> AND <column> = ?..." then " ORDER BY ..." and the page of append_limit_offset.
class ListQuery {
 public:
  explicit ListQuery(std::string base, std::vector<SqlParam> base_params = {})
      : sql_(std::move(base)), params_(std::move(base_params)) {}

  void where(std::string_view column, SqlParam value) {
    sql_ += " AND ";
    sql_ += column;
    sql_ += " = ?";
    params_.push_back(std::move(value));
  }
  template <class T, class ToParam>
  void where_if(std::string_view column, const std::optional<T>& field, ToParam&& to_param) {
    if (field) where(column, to_param(*field));
  }
  template <class T>
  void where_if(std::string_view column, const std::optional<T>& field) {
    if (field) where(column, SqlParam(*field));
  }
  // Enums and ids in their stored text.
  template <core::DomainEnum E>
  void where_if(std::string_view column, const std::optional<E>& field) {
    if (field) where(column, std::string(core::enum_text(*field)));
  }
  void where_if(std::string_view column, const std::optional<base::Uuid>& field) {
    if (field) where(column, field->to_string());
  }
  // A condition of its own text with its values.
  void condition(std::string_view text, std::vector<SqlParam> values) {
    sql_ += text;
    for (auto& v : values) params_.push_back(std::move(v));
  }

  template <class ReadRow>
  auto run(Connection& conn, std::string_view order_by, std::optional<uint32_t> limit,
           std::optional<uint32_t> offset, ReadRow&& read_row) {
    order(order_by);
    append_limit_offset(sql_, limit, offset);
    return query_rows(conn, sql_, params_, std::forward<ReadRow>(read_row));
  }
  // The page of append_uncapped_paging instead: as given, with no default and no cap.
  template <class ReadRow>
  auto run_uncapped(Connection& conn, std::string_view order_by, std::optional<uint32_t> limit,
                    std::optional<uint32_t> offset, ReadRow&& read_row) {
    order(order_by);
    append_uncapped_paging(sql_, limit, offset);
    return query_rows(conn, sql_, params_, std::forward<ReadRow>(read_row));
  }

 private:
  void order(std::string_view order_by) {
    sql_ += " ORDER BY ";
    sql_ += order_by;
  }

  std::string sql_;
  std::vector<SqlParam> params_;
};

// Stored forms shared by these repositories.
inline SqlParam enum_param(auto value) {
  return std::string(core::enum_text(value));
}
inline std::string string_array_json(const std::vector<std::string>& texts) {
  std::string out;
  write_json_string_array(texts, out);
  return out;
}
// Compact, object members in ascending key order; JSON null is "null". A writer failure is a
// DatabaseError with its message, raised before anything is written.
inline std::string json_value_text(const base::json::Value& value) {
  try {
    return base::json::write_compact(value, base::json::KeyOrder::kNormalized);
  } catch (const std::exception& e) {
    throw core::CommerceError::database_error(e.what());
  }
}
inline bool read_bool_column(const Statement& row, std::string_view column) {
  return read_int32_column(row, column) != 0;
}
inline base::Timestamp read_timestamp_column(const Statement& row, std::string_view column,
                                             std::string_view label) {
  return parse_datetime_value(read_text_column(row, column), label, column);
}
inline std::optional<base::Timestamp> read_optional_timestamp_column(const Statement& row,
                                                                     std::string_view column,
                                                                     std::string_view label) {
  return parse_optional_datetime_value(read_optional_text_column(row, column), label, column);
}
inline base::Uuid read_uuid_column(const Statement& row, std::string_view column,
                                   std::string_view label) {
  return parse_uuid_text(read_text_column(row, column), label, column);
}
inline std::optional<base::Uuid> read_optional_uuid_column(const Statement& row,
                                                           std::string_view column,
                                                           std::string_view label) {
  return parse_optional_uuid_text(read_optional_text_column(row, column), label, column);
}
template <core::DomainEnum E>
E read_enum_column(const Statement& row, std::string_view column, std::string_view label) {
  return parse_enum_column<E>(read_text_column(row, column), label, column);
}

}  // namespace veltrane::db
