#include "db/connection.h"

#include <sys/stat.h>

#include <limits>

#include "db/fork_safety.h"
#include "db/waiting_vfs.h"

namespace veltrane::db {

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      stmt_(other.stmt_),
      cached_(other.cached_),
      own_columns_(std::move(other.own_columns_)),
      next_read_(other.next_read_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ != nullptr) owner_->release(stmt_, cached_);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) throw owner_->last_error(rc);
}

void Statement::bind_null(int index) { check_bind(sqlite3_bind_null(stmt_, index)); }
void Statement::bind_int64(int index, int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
}
void Statement::bind_double(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
}
void Statement::bind_text(int index, std::string_view value) {
  // An empty view may have no data pointer, which SQLite would bind as NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  check_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
void Statement::bind_blob(int index, std::span<const uint8_t> value) {
  // A zero-length blob must still be a BLOB, not NULL.
  static const uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

void Statement::bind_all(std::span<const SqlParam> params) {
  int needed = parameter_count();
  if (static_cast<size_t>(needed) != params.size()) {
    throw SqliteError::param_count(static_cast<int>(params.size()), needed);
  }
  for (size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            bind_null(index);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            bind_int64(index, v);
          } else if constexpr (std::is_same_v<T, double>) {
            bind_double(index, v);
          } else {
            bind_text(index, v);
          }
        },
        params[i]);
  }
}

bool Statement::step() {
  detail::begin_busy_wait();
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    next_read_ = 0;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  SqliteError error = owner_->last_error(rc);
  sqlite3_reset(stmt_);
  throw error;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  next_read_ = 0;
}

int Statement::column_count() const { return sqlite3_data_count(stmt_); }

void Statement::check_column(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) throw SqliteError::column_range(column);
}

namespace {

// Column names are short: compared in line rather than through a call to memcmp.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

ColumnTable& Statement::columns() const {
  if (cached_ != nullptr) return cached_->columns;
  if (!own_columns_) own_columns_ = std::make_unique<ColumnTable>();
  return *own_columns_;
}

int Statement::column_index(std::string_view name) const {
  ColumnTable& table = columns();
  const std::size_t k = next_read_++;
  // SQLite recompiles a statement (which may change its columns) only as it starts to run,
  // before its first row, and counts it: the count is checked at a row's first lookup.
  if (k == 0 || table.names_recompiled < 0) {
    const int recompiled = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (table.names_recompiled != recompiled) {
      table.reads.clear();
      table.names_recompiled = load_column_names(table) ? recompiled : -1;
    }
    if (table.names_recompiled < 0) {
      // Out of memory while reading the names: looked up one by one instead.
      const int count = sqlite3_column_count(stmt_);
      for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n != nullptr && name == n) return i;
      }
      throw SqliteError::missing_column(std::string(name));
    }
  }
  if (k < table.reads.size()) {
    const int kept = table.reads[k];
    if (same_text(table.names[static_cast<std::size_t>(kept)], name)) return kept;
  }
  const std::vector<std::string>& names = table.names;
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) throw SqliteError::missing_column(std::string(name));
  // A reader that names more columns than a row has is not kept beyond twice their number.
  if (k < table.reads.size()) {
    table.reads[k] = found;
  } else if (k == table.reads.size() && k < 2 * names.size()) {
    table.reads.push_back(found);
  }
  return found;
}

bool Statement::load_column_names(ColumnTable& table) const {
  std::vector<std::string>& names = table.names;
  names.clear();
  const int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* n = sqlite3_column_name(stmt_, i);
    if (n == nullptr) return false;
    names.emplace_back(n);
  }
  return true;
}

std::string_view Statement::column_name(int column) const {
  check_column(column);
  const char* n = sqlite3_column_name(stmt_, column);
  return n == nullptr ? std::string_view() : std::string_view(n);
}

StoredType Statement::column_type(int column) const {
  check_column(column);
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return StoredType::Integer;
    case SQLITE_FLOAT: return StoredType::Real;
    case SQLITE_TEXT: return StoredType::Text;
    case SQLITE_BLOB: return StoredType::Blob;
    default: return StoredType::Null;
  }
}

int64_t Statement::column_int64(int column) const {
  check_column(column);
  return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const {
  check_column(column);
  return sqlite3_column_double(stmt_, column);
}

std::string_view Statement::column_text(int column) const {
  check_column(column);
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::span<const uint8_t> Statement::column_blob(int column) const {
  check_column(column);
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr) return {};
  return std::span<const uint8_t>(static_cast<const uint8_t*>(p), static_cast<size_t>(n));
}

// ---- Connection ------------------------------------------------------------

namespace {

thread_local uint64_t t_commits = 0;
thread_local bool t_commits_refused = false;

int count_commit(void*) {
  if (t_commits_refused) return 1;  // rolled back instead
  ++t_commits;
  return 0;  // the commit goes ahead
}

}  // namespace

uint64_t commits_on_this_thread() noexcept { return t_commits; }

void refuse_commits_on_this_thread(bool refuse) noexcept { t_commits_refused = refuse; }

Connection::Connection(sqlite3* db) : db_(db) {}

std::unique_ptr<Connection> Connection::open(const std::string& path) {
  install_fork_handlers();
  // A SQLite built to read URIs by default would take "file:..." as one; a
  // relative "./" prefix keeps it an ordinary file name.
  std::string file = path;
  if (file.rfind("file:", 0) == 0) file.insert(0, "./");
  sqlite3* db = nullptr;
  // A connection serves one thread at a time (the pool lends it whole), so SQLite's own lock
  // around every call on it, taken for each column of each row read, is left out.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // Through the layer whose sleeps are waits: a busy wait then lets the host's other threads run.
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, waiting_vfs_name());
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw SqliteError::sqlite(code, std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_commit_hook(db, &count_commit, nullptr);
  std::unique_ptr<Connection> conn(new Connection(db));
  // SQLite made the file as it opened it, when it was missing.
  struct stat st;
  if (path != ":memory:" && !path.empty() && ::stat(file.c_str(), &st) == 0) {
    conn->file_ = FileId{st.st_dev, st.st_ino};
  }
  track_connection(conn.get());
  return conn;
}

Connection::~Connection() {
  idle_.store(false);
  // A forked child's copy: closed by the fork handler when that was safe, otherwise left as it
  // is; either way not this process's to close.
  if (opened_.inherited()) return;
  for (sqlite3_stmt* stmt : transaction_statements_) sqlite3_finalize(stmt);
  for (Cache& cache : caches_) {
    for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
  }
  sqlite3_close_v2(db_);
  // Known until the close has ended: a fork meanwhile sees a connection in use.
  untrack_connection(this);
}

void Connection::close_inherited() {
  // The write-ahead log is the parent's to checkpoint and delete. The close would only do so
  // under an exclusive lock on the file, which the parent's shared locks refuse; but the parent
  // may have let go of its own in the instant since the fork, and a checkpoint of this copy's
  // view of the log could then write pages older than another process's newer ones.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  for (sqlite3_stmt*& stmt : transaction_statements_) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  for (Cache& cache : caches_) {
    for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
  }
  // With no statement left the handle closes now, not as a zombie: the file's lock record then
  // counts only this process's own connections.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

SqliteError Connection::last_error(int rc) const {
  int code = sqlite3_extended_errcode(db_);
  // Some calls (e.g. bind misuse) return a code without setting the handle's error.
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  const char* message = sqlite3_errmsg(db_);
  return SqliteError::sqlite(code, message != nullptr ? std::optional<std::string>(message)
                                                      : std::nullopt);
}

void Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  detail::begin_busy_wait();
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::optional<std::string> text;
    if (message != nullptr) text = std::string(message);
    sqlite3_free(message);
    throw SqliteError::sqlite(sqlite3_extended_errcode(db_), std::move(text));
  }
}

Statement Connection::prepare(std::string_view sql) {
  const bool deferred = deferred_foreign_keys_ && in_transaction();
  Cache& cache = caches_[deferred ? 1 : 0];
  auto it = cache.find(sql);
  if (it != cache.end() && !it->second.in_use) {
    CachedStatement& entry = it->second;
    // After a schema change SQLite recompiles a statement when it next runs, in the mode of
    // that moment; a deferred-mode statement that may have been recompiled in the other mode
    // is compiled anew.
    if (!deferred ||
        sqlite3_stmt_status(entry.stmt, SQLITE_STMTSTATUS_REPREPARE, 0) == entry.recompiled) {
      entry.in_use = true;
      return Statement(this, entry.stmt, &entry);
    }
    sqlite3_finalize(entry.stmt);
    cache.erase(it);
    it = cache.end();
  }
  // A length SQLite cannot take as an int would be read as "up to the first
  // NUL", past the end of a view.
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw SqliteError::sqlite(SQLITE_TOOBIG, std::nullopt);
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) throw last_error(rc);
  if (stmt == nullptr) {
    // Only white space or comments: nothing to run.
    throw SqliteError::sqlite(SQLITE_MISUSE, std::string("empty statement"));
  }
  if (it == cache.end() && cache.size() < kMaxCachedStatements) {
    auto [entry, inserted] = cache.emplace(std::string(sql), CachedStatement{stmt, true});
    return Statement(this, stmt, &entry->second);
  }
  return Statement(this, stmt, nullptr);
}

void Connection::run_transaction_statement(int which) {
  static constexpr const char* kSql[] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
  sqlite3_stmt*& stmt = transaction_statements_[which];
  if (stmt == nullptr) {
    const int rc =
        sqlite3_prepare_v3(db_, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
      throw last_error(rc);
    }
  }
  detail::begin_busy_wait();
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return;
  }
  SqliteError error = last_error(rc);
  sqlite3_reset(stmt);
  throw error;
}

void Connection::begin_immediate() { run_transaction_statement(0); }
void Connection::commit() { run_transaction_statement(1); }
void Connection::rollback() { run_transaction_statement(2); }

namespace {

// Compiles `sql` and finalizes it without running it; true when it compiled.
bool compile_only(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  sqlite3_finalize(stmt);
  return rc == SQLITE_OK;
}

// The flag as SQLite holds it now. The pragma's result is fixed when it is compiled, so it is
// compiled afresh each time.
bool foreign_keys_deferred(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA defer_foreign_keys", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  const bool on = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
  sqlite3_finalize(stmt);
  return on;
}

}  // namespace

void Connection::defer_foreign_keys() {
  // SQLite applies this pragma while compiling it; running it would also expire every
  // prepared statement of the connection, so that each write transaction compiled all its
  // statements again. Whether compiling is enough is checked on the first use; where it is
  // not, or where compiling fails, the pragma is run.
  static constexpr const char* kPragma = "PRAGMA defer_foreign_keys = ON";
  if (pragma_applies_when_compiled_ != false && compile_only(db_, kPragma)) {
    if (!pragma_applies_when_compiled_) pragma_applies_when_compiled_ = foreign_keys_deferred(db_);
    if (*pragma_applies_when_compiled_) {
      deferred_foreign_keys_ = true;
      return;
    }
  }
  execute_batch(kPragma);
  deferred_foreign_keys_ = true;
}

void Connection::release(sqlite3_stmt* stmt, CachedStatement* cached) {
  if (cached == nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  cached->in_use = false;
}

}  // namespace veltrane::db
