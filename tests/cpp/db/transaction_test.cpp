/*
 * Tests with_write_transaction, which runs a body on a pooled connection inside a write
 * transaction. It retries SQLite busy and locked failures with growing, jittered waits, rolls back
 * on failure, and maps failures to CommerceError kinds. Foreign keys are deferred to commit inside
 * these transactions. Waits go through detail::set_sleep_hook into g_waits, so backoff can be
 * checked without real sleeping. SetUp installs the hook and TearDown removes it again, so that
 * later tests, and the one test that clears it itself, sleep for real.
 */
#include "db/transaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "db/database.h"

namespace veltrane::db {
namespace {

namespace fs = std::filesystem;
using core::CommerceError;

// Holds each wait the hook is asked for, in milliseconds and in call order. SetUp clears it for
// every test.
std::vector<uint64_t> g_waits;
void record_wait(uint64_t ms) { g_waits.push_back(ms); }

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX suffix in place, so the template must be a writable array. The
    // result is a fresh directory for each test.
    char tmpl[] = "/tmp/veltrane_tx_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    db_.emplace(SqliteDatabase::open({dir_ + "/t.db", 2}));
    auto c = get_pooled_connection(*db_);
    // child references parent for the foreign key tests. item.sku is UNIQUE NOT NULL for the
    // conflict tests.
    c->execute_batch(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
        "CREATE TABLE item (sku TEXT UNIQUE NOT NULL)");
    g_waits.clear();
    detail::set_sleep_hook(record_wait);
  }
  void TearDown() override {
    detail::set_sleep_hook(nullptr);
    // The database is closed before its directory is removed, so no open file is left behind.
    db_.reset();
    fs::remove_all(dir_);
  }
  // Counts rows through a separate pooled connection, so only committed rows are seen.
  int64_t items() {
    auto c = get_pooled_connection(*db_);
    auto st = c->prepare("SELECT count(*) FROM item");
    st.step();
    return st.column_int64(0);
  }

  std::string dir_;
  std::optional<SqliteDatabase> db_;
};

TEST_F(TransactionTest, CommitsOnceWithoutWaiting) {
  int attempts = 0;
  int value = with_write_transaction(db_->pool(), [&](Connection& c) {
    ++attempts;
    c.execute_batch("INSERT INTO item VALUES ('a')");
    return 7;
  });
  EXPECT_EQ(value, 7);
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(g_waits.empty());
  EXPECT_EQ(items(), 1);
}

TEST_F(TransactionTest, BusyIsRetriedWithGrowingBackoff) {
  int attempts = 0;
  try {
    with_write_transaction(db_->pool(), [&](Connection& c) {
      ++attempts;
      c.execute_batch("INSERT INTO item VALUES ('x')");
      // Every attempt fails busy, so the expected 51 attempts are the first try plus 50 retries.
      // The last busy error then surfaces as a database error carrying its message.
      throw SqliteError::sqlite(SQLITE_BUSY, std::string("database is locked"));
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Database error: database is locked");
  }
  EXPECT_EQ(attempts, 51);
  ASSERT_EQ(g_waits.size(), 50u);
  // The first eight waits double from 1 ms to 128 ms, and every later one is 200 ms. Each may add
  // jitter below 50 ms. The bounds follow: 255 + 42 × 200 = 8655 at least, and 8655 + 50 × 49 =
  // 11105 at most.
  const uint64_t backoff[] = {1, 2, 4, 8, 16, 32, 64, 128};
  uint64_t total = 0;
  for (size_t i = 0; i < g_waits.size(); ++i) {
    uint64_t base = i < 8 ? backoff[i] : 200;
    EXPECT_GE(g_waits[i], base);
    EXPECT_LT(g_waits[i], base + 50);
    total += g_waits[i];
  }
  EXPECT_GE(total, 8655u);
  EXPECT_LE(total, 11105u);
  // Each attempt's insert is rolled back, so no row remains.
  EXPECT_EQ(items(), 0);
}

TEST_F(TransactionTest, SucceedsAfterTransientLocks) {
  int attempts = 0;
  with_write_transaction(db_->pool(), [&](Connection& c) {
    // SQLITE_LOCKED without a message is retried too. Two failures give two waits, and the third
    // attempt commits.
    if (++attempts < 3) throw SqliteError::sqlite(SQLITE_LOCKED, std::nullopt);
    c.execute_batch("INSERT INTO item VALUES ('a')");
  });
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(g_waits.size(), 2u);
  EXPECT_EQ(items(), 1);
}

TEST_F(TransactionTest, WaitsForALockHeldByAnotherConnection) {
  // Real sleeping is needed here, because the lock is released by a real thread after 100 ms.
  detail::set_sleep_hook(nullptr);
  auto holder = Connection::open(dir_ + "/t.db");
  // BEGIN IMMEDIATE takes the write lock on a second connection, so the pooled transaction meets
  // busy failures until the holder commits.
  holder->execute_batch("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; INSERT INTO item VALUES ('held')");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder->execute_batch("COMMIT");
  });
  with_write_transaction(db_->pool(), [&](Connection& c) {
    c.execute_batch("INSERT INTO item VALUES ('mine')");
  });
  release.join();
  // Both the held row and the pooled row end up committed.
  EXPECT_EQ(items(), 2);
}

TEST_F(TransactionTest, UniqueViolationIsNotRetriedAndMapsToConflict) {
  with_write_transaction(db_->pool(), [](Connection& c) { c.execute_batch("INSERT INTO item VALUES ('a')"); });
  int attempts = 0;
  try {
    with_write_transaction(db_->pool(), [&](Connection& c) {
      ++attempts;
      // 'b' is inserted and then 'a' breaks the unique key. The conflict is not retried, and the
      // whole body is rolled back.
      c.execute_batch("INSERT INTO item VALUES ('b'); INSERT INTO item VALUES ('a')");
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.kind(), CommerceError::Kind::kConflict);
    EXPECT_EQ(e.text(), "Conflict: UNIQUE constraint failed: item.sku");
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(items(), 1);  // 'b' was rolled back
}

TEST_F(TransactionTest, ForeignKeyIsCheckedAtCommit) {
  try {
    with_write_transaction(db_->pool(), [](Connection& c) {
      // Deferred: the child may come before its parent within the transaction...
      c.execute_batch("INSERT INTO child VALUES (1, 5); INSERT INTO parent VALUES (5)");
    });
  } catch (...) {
    FAIL();
  }
  try {
    with_write_transaction(db_->pool(), [](Connection& c) {
      // ...but a parent that never comes fails at commit.
      c.execute_batch("INSERT INTO child VALUES (2, 9)");
    });
    FAIL();
  } catch (const CommerceError& e) {
    // A foreign key failure at commit maps to a validation error.
    EXPECT_EQ(e.kind(), CommerceError::Kind::kValidationError);
    EXPECT_EQ(e.text(), "Validation error: FOREIGN KEY constraint failed");
  }
}

TEST_F(TransactionTest, DomainErrorFromTheBodyRollsBackUnchanged) {
  int attempts = 0;
  try {
    with_write_transaction(db_->pool(), [&](Connection& c) {
      ++attempts;
      c.execute_batch("INSERT INTO item VALUES ('a')");
      // A CommerceError thrown by the body passes out unchanged and is not retried.
      throw CommerceError(CommerceError::NotFound{});
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Record not found");
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(items(), 0);
}

TEST_F(TransactionTest, AnyOtherFailureOfTheBodyBecomesADatabaseError) {
  int attempts = 0;
  try {
    with_write_transaction(db_->pool(), [&](Connection& c) {
      ++attempts;
      c.execute_batch("INSERT INTO item VALUES ('a')");
      // Any other exception becomes a database error built from its message, and the insert is
      // rolled back.
      throw std::runtime_error("Decimal overflow");
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.kind(), CommerceError::Kind::kDatabaseError);
    EXPECT_EQ(e.text(), "Database error: Decimal overflow");
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(items(), 0);
}

TEST_F(TransactionTest, CommitThenFailKeepsTheWrites) {
  try {
    with_write_transaction(db_->pool(), [&](Connection& c) {
      c.execute_batch("INSERT INTO item VALUES ('kept')");
      // CommitThenFail commits the body's writes first, then raises the wrapped error.
      throw CommitThenFail(CommerceError::validation_error("kept but refused"));
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.text(), "Validation error: kept but refused");
  }
  EXPECT_EQ(items(), 1);
}

TEST_F(TransactionTest, DiskFullMapsToStorageFull) {
  try {
    with_write_transaction(db_->pool(), [](Connection& c) {
      // A one-page limit makes the insert fail with a full disk. This maps to an internal error
      // prefixed with Storage full.
      c.execute_batch("PRAGMA max_page_count = 1");
      c.execute_batch("CREATE TABLE big (x); INSERT INTO big VALUES (randomblob(100000))");
    });
    FAIL();
  } catch (const CommerceError& e) {
    EXPECT_EQ(e.kind(), CommerceError::Kind::kInternal);
    EXPECT_EQ(e.text(), "Internal error: Storage full: database disk is full");
  }
}

// A single-row INSERT compiled without deferred foreign keys checks its key at once; the same
// text must still wait for the commit inside a write transaction, and the other way round.
TEST_F(TransactionTest, CachedStatementsKeepTheirForeignKeyMode) {
  SqliteDatabase one = SqliteDatabase::open({dir_ + "/t.db", 1});
  const char* insert_child = "INSERT INTO child VALUES (?, ?)";
  auto insert = [&](Connection& c, int64_t id, int64_t parent) {
    auto st = c.prepare(insert_child);
    st.bind_int64(1, id);
    st.bind_int64(2, parent);
    st.run();
  };
  {
    auto c = get_pooled_connection(one);
    // Outside a transaction the missing parent is caught by the statement itself.
    EXPECT_THROW(insert(*c, 1, 5), SqliteError);  // autocommit: checked by the statement
  }
  for (int64_t round = 0; round < 2; ++round) {
    with_write_transaction(one.pool(), [&](Connection& c) {
      // Inside with_write_transaction, defer_foreign_keys reads 1, so the child row may come
      // before its parent.
      auto mode = c.prepare("PRAGMA defer_foreign_keys");
      ASSERT_TRUE(mode.step());
      EXPECT_EQ(mode.column_int64(0), 1);
      insert(c, 10 + round, 20 + round);  // the parent comes later
      c.execute_batch("INSERT INTO parent VALUES (" + std::to_string(20 + round) + ")");
    });
  }
  auto c = get_pooled_connection(one);
  // A plain BEGIN IMMEDIATE does not set deferral, so the same cached insert text fails at once
  // with the foreign key extended code.
  c->execute_batch("BEGIN IMMEDIATE");
  try {
    insert(*c, 12, 99);
    FAIL() << "a plain transaction checks the key at the statement";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  }
  c->execute_batch("ROLLBACK");
  auto mode = c->prepare("PRAGMA defer_foreign_keys");
  ASSERT_TRUE(mode.step());
  // Back outside any transaction, deferral reads 0 again on this connection.
  EXPECT_EQ(mode.column_int64(0), 0);
}

TEST_F(TransactionTest, WriteTransactionsKeepCompiledStatements) {
  SqliteDatabase one = SqliteDatabase::open({dir_ + "/t.db", 1});
  std::vector<int> recompiled;
  for (int round = 0; round < 3; ++round) {
    with_write_transaction(one.pool(), [&](Connection& c) {
      auto st = c.prepare("INSERT INTO item VALUES (?)");
      st.bind_text(1, "sku-" + std::to_string(round));
      st.run();
      // SQLITE_STMTSTATUS_REPREPARE counts automatic recompilations of a statement. Zero in every
      // round shows the write transaction did not force one.
      recompiled.push_back(sqlite3_stmt_status(st.raw(), SQLITE_STMTSTATUS_REPREPARE, 0));
    });
  }
  EXPECT_EQ(recompiled, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(items(), 3);
}

TEST(Jitter, StaysWithinBoundsAndContinuesAcrossCalls) {
  std::vector<uint64_t> seen;
  for (uint32_t n = 1; n <= 200; ++n) {
    // For n from 1 to 200 the delay for a 200 ms base stays in [200, 250).
    uint64_t d = detail::retry_delay_ms(200, n);
    EXPECT_GE(d, 200u);
    EXPECT_LT(d, 250u);
    seen.push_back(d);
  }
  std::sort(seen.begin(), seen.end());
  // After sorting, std::unique moves the distinct values to the front. More than ten of them shows
  // the jitter changes from call to call.
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 10);
}

}  // namespace
}  // namespace veltrane::db
