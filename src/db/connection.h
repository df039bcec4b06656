// A thin RAII layer over the SQLite C API: one connection with its cache of
// prepared statements, statements with checked binding, rows read by name.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/fork_generation.h"
#include "db/sqlite_error.h"

namespace veltrane::db {

class Connection;

// One positional parameter of a statement built at run time.
using SqlParam = std::variant<std::nullptr_t, int64_t, double, std::string>;

// What is known about a statement's result columns. Readers name their columns row after row
// in the same order, so the position each lookup of a row found is kept: the next row finds
// each column with one comparison instead of a search through the names.
struct ColumnTable {
  // The result column names, read once; `names_recompiled` is SQLite's count of recompilations
  // they belong to (-1 when not read), since a recompilation after a schema change may change
  // them.
  std::vector<std::string> names;
  int names_recompiled = -1;
  std::vector<int> reads;  // reads[k]: the position the k-th lookup of a row found
};

// A statement kept in a connection's cache, with what is known about it.
struct CachedStatement {
  sqlite3_stmt* stmt;
  bool in_use = false;
  int recompiled = 0;  // SQLite's count of automatic recompilations when it was cached
  ColumnTable columns;
};

// A prepared statement. Obtained from Connection::prepare; while a Statement
// handle is alive the statement is reserved for it, and it is reset and its
// bindings cleared when the handle goes.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;
  void bind_null(int index);
  void bind_int64(int index, int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  void bind_blob(int index, std::span<const uint8_t> value);

  // Binds every parameter in order; their number must equal the placeholders'.
  void bind_all(std::span<const SqlParam> params);

  // Advances to the next row: true when a row is available, false at the end.
  bool step();
  // Runs a statement that returns no rows of interest to completion.
  void run();
  void reset();

  // Columns of the current row.
  int column_count() const;
  // Position of a named column; throws the missing-column failure.
  int column_index(std::string_view name) const;
  std::string_view column_name(int column) const;
  StoredType column_type(int column) const;
  bool is_null(int column) const { return column_type(column) == StoredType::Null; }
  int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string_view column_text(int column) const;  // raw bytes of a TEXT value
  std::span<const uint8_t> column_blob(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, CachedStatement* cached)
      : owner_(owner), stmt_(stmt), cached_(cached) {}
  void check_bind(int rc);
  void check_column(int column) const;
  // The cache entry's column table, or one of this handle's own outside the cache.
  ColumnTable& columns() const;
  // Fills `table` with the column names; false when SQLite could not give them all.
  bool load_column_names(ColumnTable& table) const;

  Connection* owner_;
  sqlite3_stmt* stmt_;
  CachedStatement* cached_;  // the cache entry; null for a statement outside the cache
  mutable std::unique_ptr<ColumnTable> own_columns_;
  mutable std::size_t next_read_ = 0;  // the number of lookups in the current row
};

// How many transactions this thread's connections have committed (counted as each commit begins,
// so a commit that then fails counts too). A caller compares two readings to learn whether what
// ran between them wrote anything.
uint64_t commits_on_this_thread() noexcept;

// While refused, a commit of this thread's connections fails and rolls back (SQLite's commit
// hook), counting for nothing: the call they serve is unwinding from a wait it gave up, and what it
// wrote after that wait would stand although the call is made again or fails.
void refuse_commits_on_this_thread(bool refuse) noexcept;

class Connection {
 public:
  // Opens (creating when missing) a database file read-write, for use by one thread at a
  // time (SQLite takes no lock of its own around calls on it). The path is never read as a
  // URI.
  static std::unique_ptr<Connection> open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements in text order, discarding any rows; stops at
  // the first failing statement.
  void execute_batch(const std::string& sql);
  // A prepared statement for this SQL text, from the cache when possible.
  Statement prepare(std::string_view sql);
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // "BEGIN IMMEDIATE", "COMMIT" and "ROLLBACK", each compiled once for the connection's life.
  void begin_immediate();
  void commit();
  void rollback();

  // What "PRAGMA defer_foreign_keys = ON" does: foreign keys are checked at the end of the
  // transaction that begins next instead of after each statement; SQLite turns it off when
  // that transaction ends. Call end_deferred_foreign_keys() once it has ended.
  void defer_foreign_keys();
  void end_deferred_foreign_keys() { deferred_foreign_keys_ = false; }

  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* raw() const { return db_; }

  // The failure of the last call on this connection that returned `rc`.
  SqliteError last_error(int rc) const;

  // Set while the connection waits in a pool, used by no thread: the only state in which a
  // forked child may close its copy.
  void set_idle(bool idle) { idle_.store(idle); }
  bool idle() const { return idle_.load(); }
  // The device and inode of the file, when the connection has one.
  struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
  };
  const std::optional<FileId>& file() const { return file_; }
  // In a forked child, on an idle copy with no transaction: finalizes the statements and closes
  // the handle. The object stays, owning nothing.
  void close_inherited();

 private:
  friend class Statement;
  explicit Connection(sqlite3* db);
  void release(sqlite3_stmt* stmt, CachedStatement* cached);
  void run_transaction_statement(int which);

  static constexpr size_t kMaxCachedStatements = 512;
  // Lets the cache be searched with a string_view, without building a string.
  struct SqlHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Cache = std::unordered_map<std::string, CachedStatement, SqlHash, std::equal_to<>>;

  sqlite3* db_;
  std::atomic<bool> idle_{false};
  base::ForkStamp opened_;
  std::optional<FileId> file_;
  // SQLite compiles an immediate check into a single-row INSERT when foreign keys are not
  // deferred, so statements compiled in either mode are kept apart: [1] holds those compiled
  // inside a transaction with deferred foreign keys, [0] all others.
  Cache caches_[2];
  bool deferred_foreign_keys_ = false;
  std::optional<bool> pragma_applies_when_compiled_;
  // The three transaction statements; no foreign key is checked while compiling them, so they
  // serve in either mode.
  sqlite3_stmt* transaction_statements_[3] = {};
};

}  // namespace veltrane::db
