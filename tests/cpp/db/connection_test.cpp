#include "db/connection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.h"

namespace veltrane::db {
namespace {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/veltrane_db_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(Connection, BindsAndReadsEveryStorageClass) {
  TempDir dir;
  auto conn = Connection::open(dir.file("a.db"));
  conn->execute_batch("CREATE TABLE t (a, b, c, d, e)");
  {
    auto st = conn->prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)");
    st.bind_null(1);
    st.bind_int64(2, -7);
    st.bind_double(3, 2.5);
    st.bind_text(4, std::string_view("h\0i", 3));
    st.bind_blob(5, {});
    st.run();
  }
  auto st = conn->prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_type(0), StoredType::Null);
  EXPECT_EQ(st.column_int64(st.column_index("b")), -7);
  EXPECT_EQ(st.column_double(2), 2.5);
  EXPECT_EQ(st.column_text(3), std::string_view("h\0i", 3));
  EXPECT_EQ(st.column_type(4), StoredType::Blob);
  EXPECT_FALSE(st.step());
}

TEST(Connection, AnEmptyViewBindsAnEmptyTextNotNull) {
  auto conn = Connection::open(":memory:");
  auto st = conn->prepare("SELECT typeof(?1), length(?1)");
  st.bind_text(1, std::string_view());
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "text");
  EXPECT_EQ(st.column_int64(1), 0);
}

TEST(Connection, ColumnFailuresHaveTheirTexts) {
  auto conn = Connection::open(":memory:");
  auto st = conn->prepare("SELECT 1 AS one");
  ASSERT_TRUE(st.step());
  try {
    st.column_index("two");
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.kind(), SqliteError::Kind::MissingColumn);
    EXPECT_STREQ(e.what(), "Invalid column name: two");
  }
  try {
    st.column_int64(3);
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "Invalid column index: 3");
  }
}

TEST(Connection, SqliteFailuresCarryCodesAndMessages) {
  auto conn = Connection::open(":memory:");
  conn->execute_batch("CREATE TABLE u (x TEXT UNIQUE)");
  conn->execute_batch("INSERT INTO u VALUES ('a')");
  auto st = conn->prepare("INSERT INTO u VALUES ('a')");
  try {
    st.run();
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(e.text(), "UNIQUE constraint failed: u.x");
    EXPECT_FALSE(e.is_busy_or_locked());
  }
  // A failed step leaves the statement reusable.
  auto again = conn->prepare("INSERT INTO u VALUES ('a')");
  EXPECT_THROW(again.run(), SqliteError);
}

TEST(Connection, StatementCacheReusesAndNests) {
  auto conn = Connection::open(":memory:");
  const char* sql = "SELECT ?1";
  sqlite3_stmt* first;
  {
    auto st = conn->prepare(sql);
    first = st.raw();
    st.bind_int64(1, 5);
    ASSERT_TRUE(st.step());
    // The same SQL while the first is in use gets a statement of its own.
    auto nested = conn->prepare(sql);
    EXPECT_NE(nested.raw(), first);
  }
  auto st = conn->prepare(sql);
  EXPECT_EQ(st.raw(), first);
  // Bindings were cleared when the statement went back to the cache.
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_type(0), StoredType::Null);
}

TEST(Connection, ColumnNamesFollowASchemaChange) {
  TempDir dir;
  auto conn = Connection::open(dir.file("a.db"));
  auto other = Connection::open(dir.file("a.db"));
  conn->execute_batch("CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  {
    auto st = conn->prepare("SELECT * FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_index("a"), 0);
    EXPECT_THROW(st.column_index("b"), SqliteError);
  }
  other->execute_batch("ALTER TABLE t ADD COLUMN b; UPDATE t SET b = 2");
  auto st = conn->prepare("SELECT * FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(st.column_index("b")), 2);
}

// Positions are kept in the order a reader names its columns; a reader that names them in
// another order, or names one that is missing, is still answered by name.
TEST(Connection, ColumnLookupsByNameInAnyOrder) {
  auto conn = Connection::open(":memory:");
  conn->execute_batch("CREATE TABLE t (a, b, c); INSERT INTO t VALUES (1, 2, 3), (4, 5, 6)");
  const char* sql = "SELECT a, b, c FROM t ORDER BY a";
  auto read = [](const Statement& st, std::initializer_list<const char*> names) {
    std::vector<int64_t> values;
    for (const char* name : names) values.push_back(st.column_int64(st.column_index(name)));
    return values;
  };
  for (int round = 0; round < 2; ++round) {
    auto st = conn->prepare(sql);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(read(st, {"a", "b", "c"}), (std::vector<int64_t>{1, 2, 3}));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(read(st, {"c", "a", "b", "c"}), (std::vector<int64_t>{6, 4, 5, 6}));
    try {
      st.column_index("ab");
      FAIL();
    } catch (const SqliteError& e) {
      EXPECT_STREQ(e.what(), "Invalid column name: ab");
    }
    // The same text while this one is in use is a statement outside the cache.
    auto nested = conn->prepare(sql);
    ASSERT_TRUE(nested.step());
    EXPECT_EQ(read(nested, {"b", "a"}), (std::vector<int64_t>{2, 1}));
    ASSERT_TRUE(nested.step());
    EXPECT_EQ(read(nested, {"b", "a"}), (std::vector<int64_t>{5, 4}));
  }
}

TEST(Connection, TransactionStatementsAreCompiledOnce) {
  auto conn = Connection::open(":memory:");
  conn->execute_batch("CREATE TABLE t (a)");
  for (int round = 0; round < 3; ++round) {
    conn->begin_immediate();
    EXPECT_TRUE(conn->in_transaction());
    conn->execute_batch("INSERT INTO t VALUES (1)");
    if (round == 1) {
      conn->rollback();
    } else {
      conn->commit();
    }
    EXPECT_FALSE(conn->in_transaction());
  }
  std::map<std::string, int> runs;
  for (sqlite3_stmt* st = sqlite3_next_stmt(conn->raw(), nullptr); st != nullptr;
       st = sqlite3_next_stmt(conn->raw(), st)) {
    runs[sqlite3_sql(st)] += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_RUN, 0);
  }
  EXPECT_EQ(runs, (std::map<std::string, int>{{"BEGIN IMMEDIATE", 3}, {"COMMIT", 2},
                                              {"ROLLBACK", 1}}));
  auto st = conn->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(0), 2);
  try {
    conn->commit();
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_ERROR);
    EXPECT_EQ(e.text(), "cannot commit - no transaction is active");
  }
}

TEST(Connection, PathBeginningWithFileIsAPlainFile) {
  TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.file(""));
  {
    auto conn = Connection::open("file:x.db?mode=memory");
    conn->execute_batch("CREATE TABLE t (a)");
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("file:x.db?mode=memory")));
  std::filesystem::current_path(old);
}

TEST(SqliteErrorText, FixedForms) {
  EXPECT_STREQ(SqliteError::no_rows().what(), "Query returned no rows");
  EXPECT_STREQ(SqliteError::param_count(2, 3).what(),
               "Wrong number of parameters passed to query. Got 2, needed 3");
  EXPECT_STREQ(SqliteError::conversion(0, StoredType::Text, "bad").what(),
               "Conversion error from type Text at index: 0, bad");
  EXPECT_STREQ(SqliteError::wrong_type(2, "qty", StoredType::Integer).what(),
               "Invalid column type Integer at index: 2, name: qty");
  // Without a message a unique violation must still say UNIQUE.
  EXPECT_NE(SqliteError::sqlite(SQLITE_CONSTRAINT_UNIQUE, std::nullopt).text().find("UNIQUE"),
            std::string::npos);
  EXPECT_TRUE(SqliteError::sqlite(SQLITE_BUSY, std::nullopt).is_busy_or_locked());
  EXPECT_TRUE(SqliteError::sqlite(SQLITE_LOCKED_SHAREDCACHE, std::nullopt).is_busy_or_locked());
  EXPECT_TRUE(SqliteError::sqlite(SQLITE_ERROR, std::string("database table is locked: t"))
                  .is_busy_or_locked());
  EXPECT_FALSE(SqliteError::no_rows().is_busy_or_locked());
}

TEST(Pool, WaitsForAFreeConnectionThenTimesOut) {
  TempDir dir;
  std::string path = dir.file("p.db");
  auto pool = ConnectionPool::create([&] { return Connection::open(path); },
                                     PoolSettings{2, std::chrono::milliseconds(200)});
  EXPECT_EQ(pool->idle_count(), 2u);
  std::optional<PooledConnection> a(pool->acquire());
  auto b = pool->acquire();
  // On a thread of its own, so that a wait past its deadline fails the test instead of hanging
  // it: the connection given back then ends that wait.
  auto third = std::async(std::launch::async, [&] { return pool->acquire(); });
  if (third.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    a.reset();
    FAIL() << "an acquire still waited 20 s after its 200 ms deadline";
  }
  try {
    third.get();
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.primary_code(), SQLITE_BUSY);
    EXPECT_EQ(e.text(), "timed out waiting for connection");
  }
  // A connection given back ends a wait, here under a time-out that no loaded machine reaches
  // before the thread giving it back runs.
  auto patient = ConnectionPool::create([&] { return Connection::open(path); }, PoolSettings{1});
  std::optional<PooledConnection> held(patient->acquire());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held.reset();
  });
  auto c = patient->acquire();
  releaser.join();
  EXPECT_EQ(patient->idle_count(), 0u);
}

// A forked child lets go of a pool it inherited while a thread of the parent waited in it for a
// connection: the wait is the parent's thread's, which the child does not have to end.
TEST(Pool, AForkedChildReleasesAPoolAThreadWaitedIn) {
  TempDir dir;
  std::string path = dir.file("p.db");
  auto pool = ConnectionPool::create([&] { return Connection::open(path); },
                                     PoolSettings{1, std::chrono::milliseconds(60'000)});
  std::optional<PooledConnection> held(pool->acquire());
  auto waiter = std::async(std::launch::async, [&] { pool->acquire(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it waits for `held`
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // a child that hangs is ended by the alarm
    held.reset();
    pool.reset();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  held.reset();
  waiter.get();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A forked child lets go of the connection it held as it forked without giving it back to the
// pool it inherited, whose lock a thread of the parent may have held then: that thread is not
// the child's, and would never let go. The parent's threads take and give back connections all
// along, so that the lock is held at many of the forks.
TEST(Pool, AForkedChildLetsGoOfItsConnectionWhileTheParentsThreadsUseThePool) {
  constexpr int kForks = 100;
  TempDir dir;
  std::string path = dir.file("p.db");
  auto pool = ConnectionPool::create([&] { return Connection::open(path); },
                                     PoolSettings{4, std::chrono::milliseconds(60'000)});
  std::optional<PooledConnection> held(pool->acquire());
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < 2; ++t) {
    users.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) pool->acquire();
    });
  }
  int hung = 0;  // the fork whose child hung, from 1
  for (int n = 1; n <= kForks && hung == 0; ++n) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(20);  // a child that hangs is ended by the alarm
      held.reset();
      _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      hung = n;
    }
  }
  stop.store(true);
  for (std::thread& user : users) user.join();
  EXPECT_EQ(hung, 0) << "the child of fork " << hung << " hung or failed";
}

TEST(Pool, FailsAtOnceWhenAnOpenCannotSucceed) {
  int attempts = 0;
  try {
    ConnectionPool::create(
        [&]() -> std::unique_ptr<Connection> {
          ++attempts;
          return Connection::open("/nonexistent-dir-for-test/x.db");
        },
        PoolSettings{1, std::chrono::milliseconds(2000)});
    FAIL();
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.text(), "timed out waiting for connection: unable to open database file");
  }
  EXPECT_EQ(attempts, 1);
}

TEST(Pool, RetriesAnOpenThatFoundTheDatabaseBusyAndReportsTheLastFailure) {
  for (const int busy_opens : {2, 1000}) {
    SCOPED_TRACE(busy_opens);
    int attempts = 0;
    auto factory = [&]() -> std::unique_ptr<Connection> {
      if (++attempts <= busy_opens) {
        throw SqliteError::sqlite(attempts % 2 ? SQLITE_BUSY : SQLITE_LOCKED,
                                  "database is locked " + std::to_string(attempts));
      }
      return Connection::open(":memory:");
    };
    try {
      auto pool = ConnectionPool::create(factory, PoolSettings{1, std::chrono::milliseconds(100)});
      EXPECT_EQ(pool->idle_count(), 1u);
      EXPECT_EQ(attempts, busy_opens + 1);
    } catch (const SqliteError& e) {
      EXPECT_GT(busy_opens, 2);
      EXPECT_GT(attempts, 2);
      EXPECT_EQ(e.text(), "timed out waiting for connection: database is locked " +
                              std::to_string(attempts));
    }
  }
}

TEST(Pool, ReturnedConnectionIsRolledBack) {
  TempDir dir;
  std::string path = dir.file("r.db");
  auto pool = ConnectionPool::create([&] { return Connection::open(path); },
                                     PoolSettings{1, std::chrono::milliseconds(200)});
  {
    auto c = pool->acquire();
    c->execute_batch("CREATE TABLE t (a); BEGIN; INSERT INTO t VALUES (1);");
  }
  auto c = pool->acquire();
  EXPECT_FALSE(c->in_transaction());
  auto st = c->prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_int64(0), 0);
}

// Helpers of one call take idle connections, then open at most `extra` more, and never wait:
// with the pool exhausted they get nothing. The extra connections stay in the pool.
TEST(Pool, AcquireNowTakesIdleThenExtraConnectionsWithoutWaiting) {
  TempDir dir;
  std::string path = dir.file("n.db");
  int opened = 0;
  auto pool = ConnectionPool::create(
      [&] {
        ++opened;
        return Connection::open(path);
      },
      PoolSettings{2, std::chrono::milliseconds(200)});
  auto held = pool->acquire();
  {
    auto helpers = pool->acquire_now(4, 2);
    EXPECT_EQ(helpers.size(), 3u);  // the idle one and two extra
    EXPECT_EQ(opened, 4);
    EXPECT_TRUE(pool->acquire_now(1, 2).empty());
    EXPECT_EQ(opened, 4);
  }
  EXPECT_EQ(pool->idle_count(), 3u);
  EXPECT_EQ(pool->acquire_now(5, 2).size(), 3u);
  EXPECT_EQ(opened, 4);
}

}  // namespace
}  // namespace veltrane::db
