/*
 * Exercises the SQLite store: opening and migrating a file, the migration ledger and its
 * checksums, the settings each pooled connection carries, concurrent opening by several processes,
 * and new stores copied from a migrated image with their times restamped. It also covers path
 * validation, `:memory:` stores kept in temporary folders guarded by flock with clean-up of dead
 * ones, the backend's feature set, and the exact decimal aggregates. Small helpers read a single
 * value or every row as text. `ScopedTmpdir`, `TickingClock` and `ScopedCleanupSeams` change
 * process-wide state (the environment, the VFS clock, the clean-up hooks) and restore it in their
 * destructors, so only one of each may be live at a time.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/aggregates.h"
#include "db/backend.h"
#include "db/database.h"
#include "db/migrations.h"
#include "db/transaction.h"
#include "db/waiting_vfs.h"

namespace veltrane::db {
namespace {

namespace fs = std::filesystem;
using core::CommerceError;

// A unique directory made by `mkdtemp` and removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/veltrane_store_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Joins `name` onto the directory with a '/'.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the first column of the first row only; a query that returns no row is recorded as a
// failure.
int64_t count(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.step());
  return st.column_int64(0);
}

std::string text_of(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.step());
  return std::string(st.column_text(0));
}

// Each row becomes its column texts, each followed by '|', with NULL written as "NULL"; a
// one-column row "a" becomes "a|".
std::vector<std::string> rows_of(Connection& c, const std::string& sql) {
  std::vector<std::string> rows;
  auto st = c.prepare(sql);
  while (st.step()) {
    std::string row;
    for (int i = 0; i < st.column_count(); ++i) {
      row += st.is_null(i) ? "NULL" : std::string(st.column_text(i));
      row += '|';
    }
    rows.push_back(row);
  }
  return rows;
}

// ---- Opening and migrating -------------------------------------------------------


// TMPDIR set for the life of the object, then restored.
class ScopedTmpdir {
 public:
  // `saved_` stays empty when TMPDIR was unset, so the destructor unsets it instead of setting it
  // to an empty string.
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* old = getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Not copyable, so two destructors cannot both restore the same saved value.
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(Store, FreshFileRecordsEveryMigrationWithItsChecksum) {
  TempDir dir;
  auto db = SqliteDatabase::open({dir.file("s.db"), 2});
  auto conn = get_pooled_connection(db);
  auto migrations = embedded_migrations();
  ASSERT_FALSE(migrations.empty());
  // Ledger ids run 1..n in the order of the embedded list, and names and checksums match the list
  // entry by entry.
  EXPECT_EQ(count(*conn, "SELECT count(*) FROM _migrations"),
            static_cast<int64_t>(migrations.size()));
  auto st = conn->prepare("SELECT id, name, checksum, applied_at FROM _migrations ORDER BY id");
  size_t i = 0;
  while (st.step()) {
    EXPECT_EQ(st.column_int64(0), static_cast<int64_t>(i + 1));
    EXPECT_EQ(st.column_text(1), migrations[i].name);
    EXPECT_EQ(st.column_text(2), migration_checksum(migrations[i].sql));
    EXPECT_EQ(st.column_text(2).size(), 64u);
    EXPECT_EQ(st.column_text(3).size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
    ++i;
  }
  EXPECT_EQ(text_of(*conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(count(*conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*conn, "PRAGMA busy_timeout"), 30000);
}

// The map size a connection reports for a request: SQLite keeps it within its compiled-in limit.
std::string granted_map_size(long long requested) {
  long long limit = 0x7fff0000;  // SQLite's own default limit
  // Walks the compile options until `sqlite3_compileoption_get` returns null; only a MAX_MMAP_SIZE
  // option replaces the default.
  for (int i = 0; const char* option = sqlite3_compileoption_get(i); ++i) {
    const std::string_view text(option);
    constexpr std::string_view kName = "MAX_MMAP_SIZE=";
    // Base 0 lets `stoll` read the value in decimal or hex form.
    if (text.starts_with(kName)) limit = std::stoll(std::string(text.substr(kName.size())), nullptr, 0);
  }
  return std::to_string(std::min(requested, limit));
}

// The settings come from a compiled-in SQL file: every statement of it reaches every
// connection the pool makes, not only the first.
TEST(Store, EveryConnectionCarriesEverySetting) {
  TempDir dir;
  auto db = SqliteDatabase::open({dir.file("s.db"), 2});
  auto first = get_pooled_connection(db);
  auto second = get_pooled_connection(db);
  // The expected value is 1099511627776 or the compiled limit, whichever is smaller.
  const std::string map_size = granted_map_size(1099511627776LL);
  const std::pair<const char*, std::string> settings[] = {
      {"foreign_keys", "1"},     {"busy_timeout", "30000"}, {"journal_mode", "wal"},
      {"synchronous", "1"},      {"cache_size", "-16000"},  {"temp_store", "2"},
      {"mmap_size", map_size},   {"wal_autocheckpoint", "10000"}};
  // Both connections are checked, so a setting applied only to the first connection fails here.
  for (Connection* conn : {&*first, &*second}) {
    for (const auto& [pragma, value] : settings) {
      EXPECT_EQ(text_of(*conn, std::string("PRAGMA ") + pragma), value) << pragma;
    }
  }
}

TEST(Store, ReopeningChangesNothing) {
  TempDir dir;
  std::string path = dir.file("s.db");
  { SqliteDatabase::open({path, 1}); }
  // The first open migrates the file, the second records its ledger, and a third must find it
  // unchanged, `applied_at` included: reopening neither reruns nor restamps a migration.
  std::string before;
  {
    auto db = SqliteDatabase::open({path, 1});
    auto c = get_pooled_connection(db);
    before = text_of(*c, "SELECT group_concat(id || name || checksum || applied_at) FROM _migrations");
  }
  auto db = SqliteDatabase::open({path, 1});
  auto c = get_pooled_connection(db);
  EXPECT_EQ(text_of(*c, "SELECT group_concat(id || name || checksum || applied_at) FROM _migrations"),
            before);
}

TEST(Store, TamperedChecksumRefusesToOpen) {
  TempDir dir;
  std::string path = dir.file("s.db");
  { SqliteDatabase::open({path, 1}); }
  const Migration& m = embedded_migrations().front();
  std::string real = migration_checksum(m.sql);
  std::string fake = real;
  // Flips the first character between '0' and '1', so `fake` always differs from `real`.
  fake[0] = fake[0] == '0' ? '1' : '0';
  {
    // A bare connection, so no migration check runs while the ledger is edited.
    auto c = Connection::open(path);
    auto st = c->prepare("UPDATE _migrations SET checksum = ? WHERE name = ?");
    st.bind_text(1, fake);
    st.bind_text(2, m.name);
    st.run();
  }
  try {
    SqliteDatabase::open({path, 1});
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.kind(), CommerceError::Kind::kDatabaseError);
    // "expected" names the stored checksum (`fake`), and "found" the one computed from the SQL
    // (`real`).
    EXPECT_EQ(e.text(), "Database error: Migration failed: migration checksum mismatch for " +
                            std::string(m.name) + ": expected " + fake + ", found " + real);
  }
}

TEST(Store, ChecksumStoredAsABlobIsRefusedNotRepaired) {
  TempDir dir;
  std::string path = dir.file("s.db");
  { SqliteDatabase::open({path, 1}); }
  {
    auto c = Connection::open(path);
    // A blob where text is expected: the open fails on reading the column and does not rewrite it.
    c->execute_batch("UPDATE _migrations SET checksum = x'00' WHERE id = 1");
  }
  try {
    SqliteDatabase::open({path, 1});
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Database error: Invalid column type Blob at index: 0, name: checksum");
  }
}

TEST(Store, LedgerWithoutChecksumsIsRepaired) {
  TempDir dir;
  std::string path = dir.file("s.db");
  { SqliteDatabase::open({path, 1}); }
  {
    auto c = Connection::open(path);
    // Rebuilds `_migrations` without its checksum column but keeps ids, names and times; reopening
    // must fill in a 64-character checksum on every row.
    c->execute_batch(
        "CREATE TABLE old (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
        "applied_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "INSERT INTO old (id, name, applied_at) SELECT id, name, applied_at FROM _migrations;"
        "DROP TABLE _migrations; ALTER TABLE old RENAME TO _migrations;");
  }
  auto db = SqliteDatabase::open({path, 1});
  auto c = get_pooled_connection(db);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM _migrations WHERE length(checksum) = 64"),
            static_cast<int64_t>(embedded_migrations().size()));
}

TEST(Store, FailingMigrationRunLeavesNothingBehind) {
  TempDir dir;
  auto c = Connection::open(dir.file("m.db"));
  const Migration good{"001_good", "CREATE TABLE a (x);"};
  const Migration later{"002_later", "CREATE TABLE b (x);"};
  // The first statement of `bad` succeeds and the second fails, so a rollback must also undo table
  // c.
  const Migration bad{"003_bad", "CREATE TABLE c (x); INSERT INTO nowhere VALUES (1);"};
  // Each failing run must give SQLite's exact message and leave no transaction open on the
  // connection.
  auto run_fails = [&](std::span<const Migration> list) {
    try {
      run_migrations(*c, list);
      FAIL();
    } catch (const CommerceError& e) {
      EXPECT_EQ(e.text(), "Database error: no such table: nowhere");
    }
    EXPECT_FALSE(c->in_transaction());
  };
  // A first run that fails leaves no ledger either.
  const Migration fresh[] = {good, bad};
  // A failing first run leaves no table at all, neither `a` nor the ledger.
  run_fails(fresh);
  EXPECT_EQ(count(*c, "SELECT count(*) FROM sqlite_master"), 0);
  // A later run that fails keeps what earlier runs applied and nothing of its own.
  const Migration first[] = {good};
  // After `good` alone succeeds, the upgrade fails on `bad`: `b` and `c` are rolled back, and only
  // `a`, the ledger and its unique index on name remain.
  run_migrations(*c, first);
  const Migration upgrade[] = {good, later, bad};
  run_fails(upgrade);
  EXPECT_EQ(rows_of(*c, "SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"_migrations|", "a|", "sqlite_autoindex__migrations_1|"}));
  EXPECT_EQ(rows_of(*c, "SELECT name FROM _migrations"), std::vector<std::string>{"001_good|"});
}

TEST(Store, TwoProcessesOpeningOneNewFileBothSucceed) {
  TempDir dir;
  std::string path = dir.file("race.db");
  // Children that start from a ready copy race for the file; none may replace what another
  // made and wrote.
  { SqliteDatabase::open({":memory:", 1}); }
  // Each child opens the same new file and inserts a distinct code W0..W3.
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    // Children end with `_exit`, which skips atexit handlers and stdio flushing, so they neither
    // flush the parent's buffered output nor run its teardown.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        auto db = SqliteDatabase::open({path, 2});
        auto c = get_pooled_connection(db);
        auto st = c->prepare("INSERT INTO inventory_locations (name, code) VALUES ('w', ?)");
        st.bind_text(1, "W" + std::to_string(i));
        st.run();
        _exit(0);
      } catch (...) {
        _exit(1);
      }
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child exits with 0 only if both its open and its insert succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto db = SqliteDatabase::open({path, 1});
  auto c = get_pooled_connection(db);
  // One ledger row per migration and four 'w' rows show that no child's file replaced another's.
  EXPECT_EQ(count(*c, "SELECT count(*) FROM _migrations"),
            static_cast<int64_t>(embedded_migrations().size()));
  EXPECT_EQ(count(*c, "SELECT count(*) FROM inventory_locations WHERE name = 'w'"), 4);
}

// What a user can read of a store: its schema, ledger, settings and seed rows.
std::vector<std::string> store_state(Connection& c) {
  std::vector<std::string> state = rows_of(
      c, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY name");
  for (const std::string& row :
       rows_of(c, "SELECT id, name, checksum FROM _migrations ORDER BY id")) {
    state.push_back(row);
  }
  for (const char* pragma :
       {"journal_mode", "page_size", "auto_vacuum", "encoding", "user_version", "application_id",
        "schema_version", "freelist_count", "page_count", "foreign_keys", "busy_timeout",
        "synchronous", "cache_size", "temp_store", "mmap_size", "wal_autocheckpoint"}) {
    state.push_back(std::string(pragma) + "=" + rows_of(c, std::string("PRAGMA ") + pragma)[0]);
  }
  for (const char* table : {"inventory_locations", "exchange_rates", "tax_jurisdictions",
                            "tax_rates", "subscription_plans"}) {
    state.push_back(std::string(table) + "=" +
                    rows_of(c, std::string("SELECT count(*) FROM ") + table)[0]);
  }
  return state;
}

TEST(Store, NewStoreIsTheStoreMigratingMakes) {
  TempDir dir;
  // A separate in-memory connection used only to read SQLite's current time.
  auto clock = Connection::open(":memory:");
  const std::string source_time = text_of(*clock, "SELECT datetime('now')");
  { SqliteDatabase::open({":memory:", 1}); }  // the copies' source is made by now
  // A copy made within the second of its source keeps the source's times; a later one gets
  // the times of its own open.
  auto at_once = SqliteDatabase::open({dir.file("at_once.db"), 1});
  // Waits until the second changes, so `later` opens at a second after `source_time`.
  while (text_of(*clock, "SELECT datetime('now')") == source_time) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string opened = text_of(*clock, "SELECT datetime('now')");
  auto later = SqliteDatabase::open({dir.file("later.db"), 2});
  auto later_memory = SqliteDatabase::open({":memory:", 2});

  auto migrated = Connection::open(dir.file("migrated.db"));
  init_connection(*migrated);
  run_migrations(*migrated, embedded_migrations());
  // Each copy is paired with the earliest time its stamps may carry.
  const std::pair<const SqliteDatabase*, std::string> copies[] = {
      {&at_once, source_time}, {&later, opened}, {&later_memory, opened}};
  for (const auto& [db, time] : copies) {
    SCOPED_TRACE(time);
    auto c = get_pooled_connection(*db);
    EXPECT_EQ(store_state(*c), store_state(*migrated));
    // Each query counts stamps earlier than the copy's expected time; `?1` is reused and `date(?)`
    // compares by day, so 0 means no row kept an older time.
    for (const char* stale :
         {"SELECT count(*) FROM _migrations WHERE applied_at < ?",
          "SELECT count(*) FROM exchange_rates WHERE rate_at < ?1 OR created_at < ?1",
          "SELECT count(*) FROM tax_rates WHERE effective_from < date(?) OR updated_at < ?1"}) {
      auto st = c->prepare(stale);
      st.bind_text(1, time);
      ASSERT_TRUE(st.step());
      EXPECT_EQ(st.column_int64(0), 0) << stale;
    }
  }
}

// SQLite's clock, g_tick_ms further at every reading, from g_start_ms after 2001-01-01 00:00:00:
// one second is a run of the migrations as long as a loaded machine can make it.
std::atomic<sqlite3_int64> g_ticks{0};
// Globals, because the VFS time functions receive no user pointer; atomics, because connections
// may read the clock from several threads.
std::atomic<sqlite3_int64> g_tick_ms{1000};
std::atomic<sqlite3_int64> g_start_ms{0};
// Each reading advances `g_ticks`, so readings step by `g_tick_ms`: with 1000 and start 0 they
// read 00:00:00, 00:00:01 and so on, and a negative step makes the clock go back.
int ticking_time_int64(sqlite3_vfs*, sqlite3_int64* julian_ms) {
  *julian_ms = 211845067200000LL + g_start_ms + g_tick_ms * g_ticks++;
  return SQLITE_OK;
}
// Same reading in days for the double-precision variant: milliseconds divided by 86,400,000 per
// day.
int ticking_time(sqlite3_vfs* vfs, double* julian_days) {
  sqlite3_int64 ms = 0;
  ticking_time_int64(vfs, &ms);
  *julian_days = static_cast<double>(ms) / 86400000.0;
  return SQLITE_OK;
}

// The ticking clock in place of the real one for the connections opened meanwhile.
class TickingClock {
 public:
  // Swaps the ticking functions into the VFS named by `waiting_vfs_name()`, keeping the originals
  // in `time_` and `time_int64_` for the destructor to swap back. Only connections that use that
  // VFS see the ticking clock. The ticks restart at 0 each time, and since the state is global,
  // two clocks must not overlap.
  explicit TickingClock(sqlite3_int64 tick_ms = 1000, sqlite3_int64 start_ms = 0)
      : vfs_(sqlite3_vfs_find(waiting_vfs_name())) {
    g_tick_ms = tick_ms;
    g_start_ms = start_ms;
    g_ticks = 0;
    std::swap(vfs_->xCurrentTime, time_);
    std::swap(vfs_->xCurrentTimeInt64, time_int64_);
  }
  ~TickingClock() {
    std::swap(vfs_->xCurrentTime, time_);
    std::swap(vfs_->xCurrentTimeInt64, time_int64_);
  }

 private:
  sqlite3_vfs* vfs_;
  int (*time_)(sqlite3_vfs*, double*) = ticking_time;
  int (*time_int64_)(sqlite3_vfs*, sqlite3_int64*) = ticking_time_int64;
};

TEST(Store, AnImageWhoseMigrationsSpanManySecondsGetsTheTimesOfEachNewStore) {
  // From midnight, and from two seconds before one: the run's days are all restamped.
  for (const sqlite3_int64 start_ms : {0LL, 86'400'000LL - 2'000}) {
    SCOPED_TRACE(start_ms);
    std::optional<MigratedImage> image;
    {
      TickingClock clock(1000, start_ms);
      // The image is built inside the clock's scope, so the real clock is back before the copy and
      // the fresh migration run.
      image = MigratedImage::build([] { return Connection::open(":memory:"); });
    }
    ASSERT_TRUE(image.has_value());

    TempDir dir;
    // The image's bytes are written to a file and opened as an ordinary store.
    const std::vector<unsigned char> bytes = image->new_store();
    std::ofstream(dir.file("copy.db"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto copy = Connection::open(dir.file("copy.db"));
    init_connection(*copy);
    auto migrated = Connection::open(dir.file("migrated.db"));
    init_connection(*migrated);
    run_migrations(*migrated, embedded_migrations());
    EXPECT_EQ(store_state(*copy), store_state(*migrated));
    // The ticking clock reads in 2001, so any stamp before '2002' is one the copy failed to
    // restamp to the time of its own making.
    for (const char* run_time :
         {"SELECT count(*) FROM _migrations WHERE applied_at < '2002'",
          "SELECT count(*) FROM exchange_rates WHERE rate_at < '2002' OR created_at < '2002'",
          "SELECT count(*) FROM tax_rates WHERE effective_from < '2002' OR updated_at < '2002'"}) {
      EXPECT_EQ(text_of(*copy, run_time), "0") << run_time;
    }
  }
}

// A clock stepped a day ahead while the migrations run (by NTP, say) would make every new store
// bind each second of that day: no image, and every store is migrated instead.
TEST(Store, NoImageIsMadeOverAClockThatLeapsAhead) {
  // Every reading is a day after the one before.
  TickingClock clock(86'400'000);
  EXPECT_FALSE(MigratedImage::build([] { return Connection::open(":memory:"); }).has_value());
}

// A clock stepped back during the run leaves times before its start, which no second of the
// run names: no image.
TEST(Store, NoImageIsMadeOverAClockThatGoesBack) {
  // Starts a day in and steps back one second at every reading.
  TickingClock clock(-1000, 86'400'000);
  EXPECT_FALSE(MigratedImage::build([] { return Connection::open(":memory:"); }).has_value());
}

TEST(Store, EmptyPathIsRefused) {
  try {
    SqliteDatabase::open({"", 1});
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Invalid input: db_path - cannot be empty");
  }
}

TEST(Store, PathWithANulIsRefused) {
  try {
    // The length of 6 keeps the NUL inside the string; a path cut at the NUL would be "x", which
    // the last check shows was never created.
    SqliteDatabase::open({std::string("x\0y.db", 6), 1});
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Invalid input: db_path - cannot contain NUL characters");
  }
  EXPECT_FALSE(fs::exists("x"));
}

TEST(Store, PathThatCannotBeOpenedFailsAtOnceWithSqlitesMessage) {
  TempDir dir;
  fs::create_directory(dir.file("dir.db"));
  {
    std::ofstream junk(dir.file("junk.db"));
    for (int i = 0; i < 300; ++i) junk << "not a database ";
  }
  const std::pair<std::string, const char*> cases[] = {
      {"/nonexistent-veltrane-dir/x.db", "unable to open database file"},
      {dir.file("dir.db"), "unable to open database file"},
      {dir.file("junk.db"), "file is not a database"},
  };
  for (const auto& [path, failure] : cases) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    try {
      // The wait limit is 30 s, but each failure must arrive within 5 s, so an open that cannot
      // succeed is not retried until the limit.
      SqliteDatabase::open({path, 1});  // with the 30 s time-out
      FAIL();
    } catch (const CommerceError& e) {
      EXPECT_EQ(e.text(),
                std::string("Database error: timed out waiting for connection: ") + failure);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(Store, MemoryStoresArePrivateAndLeaveNoFile) {
  TempDir dir;
  // Points TMPDIR at `dir`, so the in-memory stores' folders are made inside it and can be
  // counted.
  ScopedTmpdir tmpdir(dir.path());
  {
    auto a = SqliteDatabase::open({":memory:", 4});
    auto b = SqliteDatabase::open({":memory:", 4});
    {
      auto ca = get_pooled_connection(a);
      ca->execute_batch("CREATE TABLE only_in_a (x)");
    }
    auto cb = get_pooled_connection(b);
    EXPECT_EQ(count(*cb, "SELECT count(*) FROM sqlite_master WHERE name = 'only_in_a'"), 0);
    size_t files = 0;
    for (auto& entry : fs::recursive_directory_iterator(dir.path())) {
      // Counts entries named `veltrane_memdb_*` at any depth; each of the two stores must have
      // made at least one.
      if (entry.path().filename().string().rfind("veltrane_memdb_", 0) == 0) ++files;
    }
    EXPECT_GE(files, 2u);
    // A handle taken from the store keeps it alive after the store goes.
    auto keep = a.pool_handle();
    // Assigning `b` drops the store's own reference to `a`'s pool; the kept handle must still
    // reach the table made in `a`.
    a = b;
    auto ck = keep->acquire();
    EXPECT_EQ(count(*ck, "SELECT count(*) FROM sqlite_master WHERE name = 'only_in_a'"), 1);
  }
  // Once both stores and the handle are gone, no file or folder remains.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Store, MemoryStoreUnderARelativeTmpdirSurvivesAChdir) {
  TempDir dir;
  fs::create_directory(dir.file("work"));
  fs::create_directory(dir.file("elsewhere"));
  auto old_cwd = fs::current_path();
  fs::current_path(dir.path());
  // The relative TMPDIR "work" resolves against `dir`; the store must still work after the change
  // of directory, and both folders end empty.
  ScopedTmpdir tmpdir("work");
  {
    auto db = SqliteDatabase::open({":memory:", 1});
    fs::current_path(dir.file("elsewhere"));
    auto c = get_pooled_connection(db);
    EXPECT_GT(count(*c, "SELECT count(*) FROM _migrations"), 0);
  }
  fs::current_path(old_cwd);
  EXPECT_TRUE(fs::is_empty(dir.file("work")));
  EXPECT_TRUE(fs::is_empty(dir.file("elsewhere")));
}

TEST(Store, MemoryWithAnyDifferenceIsAPlainPath) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  { SqliteDatabase::open({":MEMORY:", 1}); }
  // ":MEMORY:" differs from ":memory:" by case, so it opens as a file named ":MEMORY:" in the
  // current directory.
  EXPECT_TRUE(fs::exists(dir.file(":MEMORY:")));
  fs::current_path(old);
}

// A process number that no process has (until one is given it again).
pid_t dead_pid() {
  // The child exits at once and is reaped, so its pid names no living process unless the pid is
  // reused.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A ":memory:" store's folder of process `pid` in `dir`, left as a kill leaves it.
std::string plant_memory_folder(const std::string& dir, pid_t pid, const std::string& suffix) {
  // Lays out `veltrane_memdb_<pid>_<suffix>` with a database file and its -wal and -shm
  // companions, each holding "x".
  const std::string folder = dir + "/veltrane_memdb_" + std::to_string(pid) + "_" + suffix;
  fs::create_directory(folder);
  const std::string file = folder + "/veltrane_memdb_" + std::to_string(pid) + "_0.db";
  for (const char* companion : {"", "-wal", "-shm"}) std::ofstream(file + companion) << "x";
  return folder;
}

TEST(Store, AMemoryFolderWhoseLockIsHeldIsKeptThoughItsProcessLooksDead) {
  TempDir dir;
  const pid_t dead = dead_pid();
  const std::string held = plant_memory_folder(dir.path(), dead, "Held00");
  const std::string unlocked = plant_memory_folder(dir.path(), dead, "Free00");
  // What a living store in another PID namespace holds, where its number means nothing here.
  const int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
  // A shared flock on `held` must keep it, although its pid is dead, while `unlocked` is removed;
  // once the lock is closed, a second clean-up removes `held` too.
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_SH), 0);
  remove_stale_memory_stores(dir.path());
  EXPECT_TRUE(fs::exists(held + "/veltrane_memdb_" + std::to_string(dead) + "_0.db-wal"));
  EXPECT_FALSE(fs::exists(unlocked));
  close(lock);
  remove_stale_memory_stores(dir.path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Whether a store holds the lock of the folder its file is in.
bool folder_locked(const SqliteDatabase& db) {
  auto conn = get_pooled_connection(db);
  // `sqlite3_db_filename` gives the path of the main database, and its parent is the store's
  // folder.
  const std::string folder = fs::path(sqlite3_db_filename(conn->raw(), "main")).parent_path();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A fresh descriptor's non-blocking exclusive flock fails with EWOULDBLOCK while another open
  // description holds a lock, even one in this same process; if the flock succeeds instead,
  // `close` releases it.
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

TEST(Store, AMemoryStoreLocksItsFolderWhileItLives) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path());
  // The temporary store lives until the end of the full expression, so it is still open while its
  // folder is checked, and gone before the directory is checked.
  EXPECT_TRUE(folder_locked(SqliteDatabase::open({":memory:", 1})));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The seams of the in-memory clean-up, restored to their defaults when the test ends.
struct ScopedCleanupSeams {
  // The first hook runs when a folder has been made, the second decides whether a pid is alive;
  // nullptr puts the defaults back.
  ScopedCleanupSeams(void (*made)(const std::string&), bool (*alive)(pid_t)) {
    set_memory_folder_made_hook(made);
    set_process_liveness_probe(alive);
  }
  ~ScopedCleanupSeams() {
    set_memory_folder_made_hook(nullptr);
    set_process_liveness_probe(nullptr);
  }
};

// Makes every pid look dead, as a cleaner in another PID namespace would see it.
bool every_process_looks_dead(pid_t) { return false; }

TEST(Store, AMemoryFolderBeingMadeSurvivesACleanerToWhichItsProcessLooksDead) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path());
  // Static, because the lambda passed as a plain function pointer cannot capture `dir`.
  static std::string cleaned;
  cleaned = dir.path();
  // A cleaner in another PID namespace looks between the folder's making and its lock.
  ScopedCleanupSeams seams([](const std::string&) { remove_stale_memory_stores(cleaned); },
                           &every_process_looks_dead);
  // The cleaner runs inside the hook, right after the folder is made; the store must still open
  // and migrate.
  auto db = SqliteDatabase::open({":memory:", 1});
  auto conn = get_pooled_connection(db);
  EXPECT_GT(count(*conn, "SELECT count(*) FROM _migrations"), 0);
}

// Whether some process waits for a lock on the file with inode `ino` (a waiter's line in
// /proc/locks carries "->").
bool lock_waited_for(ino_t ino) {
  std::ifstream locks("/proc/locks");
  // Lines of /proc/locks name a file as "major:minor:inode", so ":<ino> " matches its inode.
  const std::string inode = ":" + std::to_string(ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST(Store, AMemoryStoreWaitsForItsFolderLockWhileACleanerHoldsIt) {
  if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see a waiter in";
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path());
  // Statics, read by the captureless hook and its thread; they are reset here because statics
  // outlive a single run of the test.
  static std::atomic<bool> opened;
  static std::atomic<std::ptrdiff_t> files_while_waited;
  opened = false;
  files_while_waited = -1;
  static std::thread cleaner;
  // A cleaner holds the new folder's lock as the store goes for its own, and lets go once the
  // store waits for it (or has gone on without it), having seen what the folder holds then.
  ScopedCleanupSeams seams(
      [](const std::string& folder) {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        // The exclusive lock is taken in the hook itself, before the store goes for its own; any
        // failure aborts.
        if (fd < 0 || fstat(fd, &st) != 0 || flock(fd, LOCK_EX) != 0) std::abort();
        // The thread lets go once the store waits for the lock (a waiter shows in /proc/locks),
        // once `open` has returned, or after 30 s, so the store is never blocked for good.
        cleaner = std::thread([fd, folder, ino = st.st_ino] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!opened && !lock_waited_for(ino) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (lock_waited_for(ino)) {
            // Counts the folder's entries while the store waits; if no waiter was ever seen, the
            // value stays -1 and the final check fails.
            files_while_waited = std::distance(fs::directory_iterator(folder), {});
          }
          close(fd);
        });
      },
      nullptr);
  auto db = SqliteDatabase::open({":memory:", 1});
  opened = true;
  cleaner.join();
  // After the cleaner let go, the store must hold its folder's lock itself.
  EXPECT_TRUE(folder_locked(db));
  // A file in a folder nobody locks is a dead store's to any cleaner: none is made before the
  // lock is held.
  EXPECT_EQ(files_while_waited, 0);
}

// The descriptors this process has open.
size_t open_descriptors() {
  size_t n = 0;
  // Counts the entries of /proc/self/fd; the iterator's own descriptor is counted in both readings
  // alike.
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(Store, MemoryStoresGiveBackEveryDescriptor) {
  // A host may make an in-memory store per request or per test.
  TempDir dir;
  // The baseline is taken after a first store, so descriptors a process opens once are not counted
  // as leaks.
  ScopedTmpdir tmpdir(dir.path());
  { SqliteDatabase::open({":memory:", 1}); }  // what the first store sets up once stays
  const size_t before = open_descriptors();
  // 200 stores, each with a table, must bring the descriptor count back to the baseline and leave
  // no folder behind.
  for (int i = 0; i < 200; ++i) {
    auto db = SqliteDatabase::open({":memory:", 2});
    get_pooled_connection(db)->execute_batch("CREATE TABLE t (x)");
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Store, CleanersAtOnceRemoveEveryStaleMemoryFolderAndNothingElse) {
  TempDir dir;
  const pid_t dead = dead_pid();
  for (int i = 0; i < 40; ++i) {
    std::string suffix = "Many" + std::to_string(10 + i);
    plant_memory_folder(dir.path(), dead, suffix);
  }
  // One folder named for this process, which is alive, beside 40 for a dead pid.
  const std::string live = plant_memory_folder(dir.path(), getpid(), "Live00");
  std::vector<std::thread> cleaners;
  for (int i = 0; i < 8; ++i) {
    cleaners.emplace_back([&] { remove_stale_memory_stores(dir.path()); });
  }
  for (auto& t : cleaners) t.join();
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  // Eight cleaners racing over the same folders must remove every stale one and leave only the
  // live one.
  EXPECT_EQ(left, std::vector<std::string>{live});
}

TEST(Store, AProcessCleansATemporaryDirectoryAtItsFirstMemoryStoreThere) {
  TempDir dir;
  ScopedTmpdir tmpdir(dir.path());
  const pid_t dead = dead_pid();
  const std::string first = plant_memory_folder(dir.path(), dead, "First0");
  { SqliteDatabase::open({":memory:", 1}); }
  // The first in-memory store of this process in this TMPDIR removes the dead folder, while a
  // folder planted after it survives a second open, since the clean-up is not repeated.
  EXPECT_FALSE(fs::exists(first));
  // Left for the next process: a host that crashes in a loop starts a new one each time.
  const std::string later = plant_memory_folder(dir.path(), dead, "Later0");
  { SqliteDatabase::open({":memory:", 1}); }
  EXPECT_TRUE(fs::exists(later));
}

TEST(Backend, NameAndFeatures) {
  auto backend = DatabaseBackend(SqliteDatabase::open({":memory:", 1}));
  EXPECT_EQ(backend.name(), "sqlite");
  // Features 0..33 must all be reported as supported, and `require` must not throw for any of
  // them.
  for (uint8_t f = 0; f <= 33; ++f) {
    EXPECT_TRUE(backend.supports(f));
    EXPECT_NO_THROW(backend.require(f));
  }
}

// ---- Aggregates -------------------------------------------------------------------

struct AggregateCase {
  const char* rows;  // VALUES list for t(a, b)
  const char* query;
  // A value that starts with "ERR " expects the statement to fail with the message that follows
  // the prefix.
  const char* expected;  // result text, or the failure text after "ERR "
};

TEST(Aggregates, ExactSumsAndTheirFailures) {
  // Empty tables and NULL rows give "0". The sum keeps the largest scale: 0.10 + 0.20 + 0.30 =
  // "0.60". Padding is trimmed: 5 + ' 2.5 ' = 7.5. Reals sum exactly: 0.1 + 0.2 = 0.3.
  // `decimal_sum_product` skips rows with a NULL on either side: 2.5*4 + 0.5*0.5 = 10.25.
  const AggregateCase cases[] = {
      {"(NULL, NULL)", "SELECT decimal_sum(a) FROM t WHERE 0", "0"},
      {"(NULL, NULL)", "SELECT decimal_sum(a) FROM t", "0"},
      {"('0.10', 1), ('0.20', 1), ('0.30', 1)", "SELECT decimal_sum(a) FROM t", "0.60"},
      {"(5, 1), (' 2.5 ', 1)", "SELECT decimal_sum(a) FROM t", "7.5"},
      {"('1.50', 1), ('2', 1)", "SELECT decimal_sum(a) FROM t", "3.50"},
      {"(0.1, 1), (0.2, 1)", "SELECT decimal_sum(a) FROM t", "0.3"},
      {"('2.5', '4'), (NULL, '3'), ('1.25', NULL), ('0.5', '0.5')",
       "SELECT decimal_sum_product(a, b) FROM t", "10.25"},
      {"(x'00', 1)", "SELECT decimal_sum(a) FROM t", "ERR decimal_sum: BLOB is not a valid money value"},
      {"(1, x'00')", "SELECT decimal_sum_product(a, b) FROM t",
       "ERR decimal_sum_product: BLOB is not a valid money value"},
      {"('79228162514264337593543950335', 1), ('1', 1)", "SELECT decimal_sum(a) FROM t",
       "ERR decimal_sum: decimal overflow"},
      {"('79228162514264337593543950335', '2')", "SELECT decimal_sum_product(a, b) FROM t",
       "ERR decimal_sum_product: decimal overflow"},
      {"(1e300, 1)", "SELECT decimal_sum(a) FROM t", "ERR Error while converting to Decimal"},
      {"('', 1)", "SELECT decimal_sum(a) FROM t", "ERR Invalid decimal: empty"},
      {"(' ', 1)", "SELECT decimal_sum(a) FROM t", "ERR Invalid decimal: empty"},
      {"('abc', 1)", "SELECT decimal_sum(a) FROM t", "ERR Invalid decimal: unknown character"},
      {"('1', '2-')", "SELECT decimal_sum_product(a, b) FROM t",
       "ERR Invalid decimal: unknown character"},
      {"('1.2.3', 1)", "SELECT decimal_sum(a) FROM t",
       "ERR Invalid decimal: second decimal point at position 3"},
      {"(CAST(x'ff' AS TEXT), 1)", "SELECT decimal_sum(a) FROM t", "ERR invalid utf-8 sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    // A fresh connection per case keeps each table `t` apart; the aggregates are registered by
    // hand on it.
    auto conn = Connection::open(":memory:");
    ASSERT_EQ(register_decimal_aggregates(conn->raw()), SQLITE_OK);
    conn->execute_batch(std::string("CREATE TABLE t (a, b); INSERT INTO t VALUES ") + c.rows);
    auto st = conn->prepare(c.query);
    std::string expected = c.expected;
    // Failing cases must throw `SqliteError` from `step`, with the text after "ERR " and extended
    // code 1043.
    if (expected.rfind("ERR ", 0) == 0) {
      try {
        st.step();
        FAIL();
      } catch (const SqliteError& e) {
        EXPECT_EQ(e.text(), expected.substr(4));
        EXPECT_EQ(e.extended_code(), 1043);
      }
    } else {
      ASSERT_TRUE(st.step());
      // Results come back as text, not numbers, so their scale is kept.
      EXPECT_EQ(st.column_type(0), StoredType::Text);
      EXPECT_EQ(st.column_text(0), expected);
    }
  }
}

}  // namespace
}  // namespace veltrane::db
