/*
 * Shared helpers for repositories: taking a pooled connection with SQLite faults mapped, spotting
 * a unique-constraint failure on one column, and letting drawn numbers be forced for one column a
 * set number of times. It also holds an immediate transaction that rolls back unless committed,
 * plus statement helpers that bind parameters, read integers with int32 range checks and build
 * placeholder lists.
 */
#include "db/repo_support.h"

#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "base/fork_held_mutex.h"
#include "db/batch.h"
#include "db/transaction.h"
#include "db/values.h"

namespace veltrane::db {

PooledConnection take_connection(ConnectionPool& pool) {
  try {
    return pool.acquire();
  } catch (const SqliteError& e) {
    // A busy or timed-out acquire leaves as whatever map_sqlite_error makes of it.
    throw map_sqlite_error(e);
  }
}

// Matches only the exact single column: "t.c" matches "UNIQUE constraint failed: t.c" but not
// "UNIQUE constraint failed: t.c, t.d".
bool is_unique_violation(const SqliteError& e, std::string_view column) {
  constexpr std::string_view kPrefix = "UNIQUE constraint failed: ";
  const std::string_view text = e.text();
  return e.extended_code() == SQLITE_CONSTRAINT_UNIQUE && text.starts_with(kPrefix) &&
         text.substr(kPrefix.size()) == column;
}

namespace {

// Every drawn number passes its lock, so a fork must never copy it held.
struct ForcedNumbers {
  base::ForkHeldMutex& mutex = base::ForkHeldMutex::make();
  std::string column;
  std::string number;
  int count = 0;
};

// Made as the library loads, never destroyed: no fork nor late thread meets it half made.
ForcedNumbers& g_forced = *new ForcedNumbers;

ForcedNumbers& forced_numbers() { return g_forced; }

}  // namespace

// Hands out the forced number while the count lasts and the column matches, counting down. With
// count 2, the next two draws for that column get it and later ones get `drawn`; a count of 0
// forces nothing.
std::string drawn_number(std::string_view column, std::string drawn) {
  ForcedNumbers& forced = forced_numbers();
  std::lock_guard lock(forced.mutex);
  if (forced.count == 0 || forced.column != column) return drawn;
  --forced.count;
  return forced.number;
}

void force_generated_numbers(std::string column, std::string number, int count) {
  ForcedNumbers& forced = forced_numbers();
  std::lock_guard lock(forced.mutex);
  // Replaces any earlier forcing whole, whatever count it had left.
  forced.column = std::move(column);
  forced.number = std::move(number);
  forced.count = count;
}

ImmediateTransaction::ImmediateTransaction(Connection& conn) : conn_(conn) {
  conn_.begin_immediate();
}

ImmediateTransaction::~ImmediateTransaction() {
  // Rolls back only when commit never finished and a transaction is still open, without letting a
  // fault escape the destructor.
  if (open_ && conn_.in_transaction()) detail::rollback_quietly(conn_);
}

void ImmediateTransaction::commit() {
  conn_.commit();
  // Cleared only after commit succeeds, so a failed commit is still rolled back by the destructor.
  open_ = false;
}

SqlParam timestamp_param(const base::Timestamp& t) {
  return datetime_to_rfc3339(t);
}

SqlParam optional_timestamp_param(const std::optional<base::Timestamp>& t) {
  if (t) return datetime_to_rfc3339(*t);
  return nullptr;
}

void execute(Connection& conn, std::string_view sql, std::span<const SqlParam> params) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  st.run();
}

int64_t query_int64(Connection& conn, std::string_view sql, std::span<const SqlParam> params) {
  auto st = conn.prepare(sql);
  st.bind_all(params);
  // No row is a fault. A NULL in the first column gives 0, as for MAX over an empty table.
  if (!st.step()) throw SqliteError::no_rows();
  auto v = read_optional_integer_at(st, 0);
  return v.value_or(0);
}

int32_t checked_int32(int64_t value, int position) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    // `position` is the column named in the conversion fault.
    throw SqliteError::conversion(position, StoredType::Integer,
                                  "out of range integral type conversion attempted");
  }
  return static_cast<int32_t>(value);
}

int32_t read_int32_column(const Statement& row, std::string_view column) {
  return checked_int32(read_integer_column(row, column), row.column_index(column));
}

std::optional<int32_t> read_optional_int32_at(const Statement& row, int position) {
  auto v = read_optional_integer_at(row, position);
  if (!v) return std::nullopt;
  return checked_int32(*v, position);
}

core::CommerceError version_conflict(std::string entity, std::string id, int32_t version) {
  return core::CommerceError(
      core::CommerceError::VersionConflict{std::move(entity), std::move(id), version});
}

void check_batch_size(std::size_t count) {
  if (count > kMaxBatchSize) {
    throw core::CommerceError::validation_error("Batch size " + std::to_string(count) +
                                                " exceeds maximum of " +
                                                std::to_string(kMaxBatchSize));
  }
}

std::string sql_placeholders(std::size_t count) {
  // Zero gives "NULL", so "IN (NULL)" stays valid SQL and matches nothing. Three gives "?, ?, ?".
  if (count == 0) return "NULL";
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += '?';
  }
  return out;
}

}  // namespace veltrane::db
