// Every wait of the engine for someone else goes through base::Waiting, so the embedding can give
// up its interpreter lock for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "base/waiting.h"
#include "db/database.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<int> g_begun{0};
std::atomic<int> g_ended{0};
std::atomic<bool> g_other_thread{false};
thread_local bool t_waiting = false;
// Run at the end of a wait, while the waiter still holds whatever it kept through the wait.
std::function<void()> g_at_end;

void* begin_wait() {
  if (t_waiting) std::abort();  // waits never nest
  t_waiting = true;
  ++g_begun;
  return &t_waiting;
}

void end_wait(void* token) {
  if (token != &t_waiting) g_other_thread = true;
  t_waiting = false;
  if (g_at_end) g_at_end();
  ++g_ended;
}

class WaitingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/veltrane_wait_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/t.db";
    db_.emplace(SqliteDatabase::open({path_, 1}));
    get_pooled_connection(*db_)->execute_batch("CREATE TABLE item (sku TEXT)");
    g_begun = g_ended = 0;
    g_other_thread = false;
    base::set_wait_hooks({&begin_wait, &end_wait});
  }
  void TearDown() override {
    base::set_wait_hooks({});
    g_at_end = nullptr;
    db_.reset();
    fs::remove_all(dir_);
  }
  void expect_balanced_waits() {
    EXPECT_GE(g_begun.load(), 1);
    EXPECT_EQ(g_begun.load(), g_ended.load());
    EXPECT_FALSE(g_other_thread.load());
  }

  std::string dir_;
  std::string path_;
  std::optional<SqliteDatabase> db_;
};

TEST_F(WaitingTest, SqliteBusyWaitForAnotherConnectionsLock) {
  auto holder = Connection::open(path_);
  holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO item VALUES ('held')");
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    holder->execute_batch("COMMIT");
  });
  with_write_transaction(db_->pool(),
                         [](Connection& c) { c.execute_batch("INSERT INTO item VALUES ('mine')"); });
  release.join();
  expect_balanced_waits();
}

TEST_F(WaitingTest, PauseBetweenRetries) {
  int attempts = 0;
  with_write_transaction(db_->pool(), [&](Connection&) {
    if (++attempts < 3) throw SqliteError::sqlite(SQLITE_BUSY, std::nullopt);
  });
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(g_begun.load(), 2);
  expect_balanced_waits();
}

TEST_F(WaitingTest, PooledConnectionEndsWithThePoolUnlocked) {
  // A holder that gives its connection back takes the pool's lock: a waiter that held it at the
  // end of its wait, while taking back what the hooks gave up, could wait on that holder forever.
  ConnectionPool& pool = db_->pool();
  std::atomic<bool> pool_was_free{false};
  g_at_end = [&] {
    // A probe left waiting for the pool's lock is not waited for again (a future of std::async
    // would be, as it goes): it ends once the waiter lets go, and the test fails instead of
    // hanging.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> answer = answered->get_future();
    std::thread([pool = pool.shared_from_this(), answered] {
      pool->idle_count();
      answered->set_value();
    }).detach();
    pool_was_free = answer.wait_for(5s) == std::future_status::ready;
  };
  std::optional<PooledConnection> held(pool.acquire());
  std::thread giver([&] {
    std::this_thread::sleep_for(100ms);
    held.reset();
  });
  PooledConnection mine = pool.acquire();
  giver.join();
  expect_balanced_waits();
  EXPECT_TRUE(pool_was_free.load());
}

TEST_F(WaitingTest, WorkThatWaitsForNobodyGivesNothingUp) {
  with_write_transaction(db_->pool(),
                         [](Connection& c) { c.execute_batch("INSERT INTO item VALUES ('a')"); });
  auto conn = get_pooled_connection(*db_);
  EXPECT_EQ(g_begun.load(), 0);
}

}  // namespace
}  // namespace veltrane::db
