// Every wait of the engine for someone else goes through base::Waiting, so the embedding can give
// up its interpreter lock for it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/waiting.h"
#include "db/database.h"
#include "db/resumed_waits.h"
#include "db/transaction.h"

namespace veltrane::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<int> g_begun{0};
std::atomic<int> g_ended{0};
std::atomic<bool> g_other_thread{false};
std::atomic<bool> g_give_up{false};
// The asks of the given_up hook so far, and from which on it answers yes (0: never): a wait
// given up at a step of its own, however long a loaded machine takes to reach it.
std::atomic<int> g_asked{0};
std::atomic<int> g_give_up_from_ask{0};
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

bool wait_given_up() {
  // Read before the ask is counted: a thread that waits for the count gives up later asks only.
  const bool give_up = g_give_up.load();
  const int asked = ++g_asked;
  const int from = g_give_up_from_ask.load();
  return give_up || (from > 0 && asked >= from);
}

// The `n`th ask from now on is answered yes, and every one after it.
void give_up_at_ask(int n) { g_give_up_from_ask = g_asked.load() + n; }

// Until a wait began, on the thread that is to let go of what it waits for; it lets go in the end
// all the same, so that a wait that never began fails its test rather than hangs it.
void await_a_wait() {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (g_begun.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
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
    g_give_up = false;
    g_asked = 0;
    g_give_up_from_ask = 0;
    base::set_wait_hooks({&begin_wait, &end_wait, &wait_given_up});
  }
  void TearDown() override {
    // What a test left given up or resumed on this thread is no later test's to take or resume.
    take_given_up_waits();
    detail::set_sleep_hook(nullptr);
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
    await_a_wait();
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
    await_a_wait();
    held.reset();
  });
  PooledConnection mine = pool.acquire();
  giver.join();
  expect_balanced_waits();
  EXPECT_TRUE(pool_was_free.load());
}

// What a call on another thread gives: its text, or its failure's.
template <class Call>
std::future<std::string> outcome_of(Call call) {
  return std::async(std::launch::async, [call]() -> std::string {
    try {
      return call();
    } catch (const core::CommerceError& e) {
      return e.text();
    } catch (const SqliteError& e) {
      return e.text();
    }
  });
}

// Waits given up while they wait end, failed as busy, though nobody let go of what they wait
// for: their caller then lets go of what it holds. A wait that is not given up would go on to
// its time-out, 30 s and more away, and meanwhile the test lets go so that it ends.
TEST_F(WaitingTest, ABusyWaitGivenUpFailsItsWriteWhileTheLockIsHeld) {
  auto holder = Connection::open(path_);
  holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO item VALUES ('held')");
  GivenUpWaits waited;
  auto outcome = outcome_of([&] {
    try {
      with_write_transaction(db_->pool(), [](Connection& c) {
        c.execute_batch("INSERT INTO item VALUES ('mine')");
      });
    } catch (...) {
      waited = take_given_up_waits();
      throw;
    }
    return std::string("written");
  });
  // Given up once a step of the busy wait was slept: a wait given up as its first step begins
  // has waited nothing.
  while (g_ended.load() == 0) std::this_thread::sleep_for(1ms);
  g_give_up = true;
  if (outcome.wait_for(20s) != std::future_status::ready) holder->execute_batch("ROLLBACK");
  EXPECT_EQ(outcome.get(), "Database error: database is locked");
  expect_balanced_waits();
  // The attempt's own wait was given up: made again, the call makes that attempt again, not the
  // next after a pause.
  EXPECT_TRUE(waited.retrying);
  EXPECT_EQ(waited.retries, 0u);
  EXPECT_EQ(waited.pause_us, 0u);
  EXPECT_GT(waited.busy_us, 0u);
}

TEST_F(WaitingTest, APooledConnectionWaitGivenUpFailsAsATimeOut) {
  ConnectionPool& pool = db_->pool();
  std::optional<PooledConnection> held(pool.acquire());
  auto outcome = outcome_of([&] {
    pool.acquire();
    return std::string("acquired");
  });
  while (g_begun.load() == 0) std::this_thread::sleep_for(1ms);
  g_give_up = true;
  if (outcome.wait_for(20s) != std::future_status::ready) held.reset();
  EXPECT_EQ(outcome.get(), "timed out waiting for connection");
  expect_balanced_waits();
}

TEST_F(WaitingTest, APauseGivenUpEndsTheRetries) {
  g_give_up = true;
  int attempts = 0;
  try {
    with_write_transaction(db_->pool(), [&](Connection&) {
      ++attempts;
      throw SqliteError::sqlite(SQLITE_BUSY, std::string("database is locked"));
    });
    ADD_FAILURE() << "the write succeeded";
  } catch (const core::CommerceError& e) {
    EXPECT_EQ(e.text(), "Database error: database is locked");
  }
  EXPECT_EQ(attempts, 1);
  expect_balanced_waits();
}

TEST_F(WaitingTest, WorkThatWaitsForNobodyGivesNothingUp) {
  with_write_transaction(db_->pool(),
                         [](Connection& c) { c.execute_batch("INSERT INTO item VALUES ('a')"); });
  auto conn = get_pooled_connection(*db_);
  EXPECT_EQ(g_begun.load(), 0);
}

// A call whose wait was given up so that signal handlers could run is made again, resuming its
// waits: the time SQLite's busy wait waited and the attempts a retrying write made.
std::vector<uint64_t> g_pauses;

TEST_F(WaitingTest, AWriteMadeAgainResumesItsAttempts) {
  using Clock = std::chrono::steady_clock;
  int attempts = 0;
  Clock::time_point third_attempt;
  auto always_busy = [&](Connection&) {
    if (++attempts == 3) {
      g_give_up = true;  // in the pause after the third attempt, at its start
      third_attempt = Clock::now();
    }
    throw SqliteError::sqlite(SQLITE_BUSY, std::string("database is locked"));
  };
  EXPECT_THROW(with_write_transaction(db_->pool(), always_busy), core::CommerceError);
  const auto given_up_after = Clock::now() - third_attempt;
  ASSERT_EQ(attempts, 3);
  const GivenUpWaits waited = take_given_up_waits();
  EXPECT_TRUE(waited.retrying);
  EXPECT_EQ(waited.retries, 3u);
  // The whole pause is left, 4 ms and its jitter, less the moment it took to ask, which passed
  // within `given_up_after`.
  EXPECT_GE(std::chrono::microseconds(waited.pause_us) + given_up_after, 4ms);
  EXPECT_LT(waited.pause_us, 54000u);
  g_give_up = false;
  g_pauses.clear();
  detail::set_sleep_hook([](uint64_t ms) { g_pauses.push_back(ms); });
  resume_waits(waited);
  EXPECT_THROW(with_write_transaction(db_->pool(), always_busy), core::CommerceError);
  // 51 attempts in all, as for a write that was never given up, after the pauses it would have
  // taken: the one given up, then 8 ms and on, each with its jitter.
  EXPECT_EQ(attempts, 51);
  ASSERT_EQ(g_pauses.size(), 48u);
  EXPECT_EQ(g_pauses[0], (waited.pause_us + 999) / 1000);
  for (size_t i = 1; i < g_pauses.size(); ++i) {
    const uint64_t backoff = i < 6 ? uint64_t{4} << i : 200;
    EXPECT_GE(g_pauses[i], backoff) << i;
    EXPECT_LT(g_pauses[i], backoff + 50) << i;
  }
  // A later write starts afresh.
  attempts = 0;
  EXPECT_THROW(with_write_transaction(db_->pool(), always_busy), core::CommerceError);
  detail::set_sleep_hook(nullptr);
  EXPECT_EQ(attempts, 51);
}

// Given up partway, a pause is slept what was left of it when the call is made again; given up
// again before it ended, the run makes no attempt and fails as busy. The pause is slept in
// stretches of 100 ms, asking before each; it is long, so that it is given up partway however
// long a loaded machine makes a stretch.
TEST_F(WaitingTest, APauseGivenUpPartwayIsSleptWhatWasLeftOfIt) {
  using Clock = std::chrono::steady_clock;
  int attempts = 0;
  auto write = [&] {
    try {
      with_write_transaction(db_->pool(), [&](Connection&) { ++attempts; });
      return std::string("written");
    } catch (const core::CommerceError& e) {
      return e.text();
    }
  };
  const auto pause = 5s;
  const auto stretch = 100ms;
  resume_waits({.retrying = true, .retries = 9, .backoff_ms = 200, .pause_us = 5000000});
  give_up_at_ask(2);  // after one stretch
  const auto began = Clock::now();
  EXPECT_EQ(write(), "Database error: database is locked");
  const auto given_up_after = Clock::now() - began;
  g_give_up_from_ask = 0;
  EXPECT_EQ(attempts, 0);
  GivenUpWaits waited = take_given_up_waits();
  EXPECT_TRUE(waited.retrying);
  EXPECT_EQ(waited.retries, 9u);
  EXPECT_EQ(waited.backoff_ms, 200u);
  EXPECT_GT(waited.pause_us, 0u);
  const auto left = std::chrono::microseconds(waited.pause_us);
  EXPECT_LE(left, pause - stretch);
  // All that passed was slept, and no more: the run began the pause once `began` had passed.
  EXPECT_GE(given_up_after + left, pause);

  // Given up as it begins: all of it is left still, bar the moment it took to ask, where a
  // stretch slept before asking would take all of 100 ms.
  resume_waits(waited);
  g_give_up = true;
  EXPECT_EQ(write(), "Database error: database is locked");
  g_give_up = false;
  waited = take_given_up_waits();
  EXPECT_EQ(attempts, 0);
  EXPECT_EQ(waited.retries, 9u);
  EXPECT_LE(std::chrono::microseconds(waited.pause_us), left);
  EXPECT_GT(std::chrono::microseconds(waited.pause_us), left - stretch);

  // Not given up, what is left is slept whole, then the attempt is made.
  g_pauses.clear();
  detail::set_sleep_hook([](uint64_t ms) { g_pauses.push_back(ms); });
  resume_waits(waited);
  EXPECT_EQ(write(), "written");
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(g_pauses, std::vector<uint64_t>{(waited.pause_us + 999) / 1000});
}

// A run given up before it reaches its write (in a wait the call makes first: here for the pool's
// one connection, which another holder took) owes still the attempts and the pause it resumed:
// the call made once more sleeps that pause before its next attempt, rather than writing at once.
TEST_F(WaitingTest, APauseOwedByARunGivenUpBeforeItsWriteIsSleptByTheNext) {
  int attempts = 0;
  bool busy = true;
  auto write = [&](Connection&) {
    ++attempts;
    if (busy) throw SqliteError::sqlite(SQLITE_BUSY, std::string("database is locked"));
  };
  // Given up in its pause, at the start: all of it is left.
  resume_waits({.retrying = true, .retries = 9, .backoff_ms = 200, .pause_us = 240000});
  g_give_up = true;
  EXPECT_THROW(with_write_transaction(db_->pool(), write), core::CommerceError);
  const GivenUpWaits first = take_given_up_waits();
  ASSERT_TRUE(first.retrying);
  ASSERT_GT(first.pause_us, 0u);

  resume_waits(first);
  {
    PooledConnection held = db_->pool().acquire();
    EXPECT_THROW(db_->pool().acquire(), SqliteError);
  }
  g_give_up = false;
  const GivenUpWaits owed = take_given_up_waits();
  EXPECT_TRUE(owed.retrying);
  EXPECT_EQ(owed.retries, first.retries);
  EXPECT_EQ(owed.backoff_ms, first.backoff_ms);
  EXPECT_EQ(owed.pause_us, first.pause_us);

  const int attempted_before = attempts;
  g_pauses.clear();
  detail::set_sleep_hook([](uint64_t ms) { g_pauses.push_back(ms); });
  resume_waits(owed);
  busy = false;
  with_write_transaction(db_->pool(), write);
  EXPECT_EQ(attempts, attempted_before + 1);
  EXPECT_EQ(g_pauses, std::vector<uint64_t>{(first.pause_us + 999) / 1000});
}

// The last attempt's wait given up is made again too: the call made again makes that one
// attempt, not all of them anew.
std::optional<PooledConnection> g_held;
ConnectionPool* g_pool = nullptr;

TEST_F(WaitingTest, ALastAttemptWhoseWaitWasGivenUpIsMadeAgainAlone) {
  // The pool's one connection is taken in the pause before the last attempt, whose wait for it
  // is given up.
  g_pool = &db_->pool();
  g_pauses.clear();
  detail::set_sleep_hook([](uint64_t ms) {
    g_pauses.push_back(ms);
    if (g_pauses.size() == kMaxWriteRetries) {
      g_held.emplace(g_pool->acquire());
      g_give_up = true;
    }
  });
  int attempts = 0;
  auto always_busy = [&](Connection&) {
    ++attempts;
    throw SqliteError::sqlite(SQLITE_BUSY, std::string("database is locked"));
  };
  EXPECT_THROW(with_write_transaction(db_->pool(), always_busy), core::CommerceError);
  EXPECT_EQ(attempts, 50);
  g_held.reset();
  g_give_up = false;
  const GivenUpWaits waited = take_given_up_waits();
  EXPECT_TRUE(waited.retrying);
  EXPECT_EQ(waited.retries, kMaxWriteRetries);
  EXPECT_EQ(waited.pause_us, 0u);
  resume_waits(waited);
  try {
    with_write_transaction(db_->pool(), always_busy);
    ADD_FAILURE() << "the write succeeded";
  } catch (const core::CommerceError& e) {
    EXPECT_EQ(e.text(), "Database error: database is locked");
  }
  detail::set_sleep_hook(nullptr);
  EXPECT_EQ(attempts, 51);
  EXPECT_EQ(g_pauses.size(), kMaxWriteRetries);
  expect_balanced_waits();
}

// Each step of SQLite's busy wait that sleeps is a wait of its own, asked before it sleeps:
// given up at the eleventh, ten steps in, the wait had slept 1 + 2 + 5 + 10 + 15 + 20 + 25 + 25 +
// 25 + 50 = 178 ms.
TEST_F(WaitingTest, ABusyWaitMadeAgainResumesWhereItWasGivenUp) {
  auto holder = Connection::open(path_);
  holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO item VALUES ('held')");
  auto waiter = Connection::open(path_);
  waiter->execute_batch("PRAGMA busy_timeout = 600");
  // The steps a busy wait slept, counted rather than timed: a loaded machine stretches each.
  auto steps_slept = [&] {
    const int begun = g_begun.load();
    EXPECT_THROW(waiter->execute_batch("BEGIN IMMEDIATE"), SqliteError);
    return g_begun.load() - begun;
  };
  give_up_at_ask(11);
  steps_slept();
  g_give_up_from_ask = 0;
  const GivenUpWaits waited = take_given_up_waits();
  EXPECT_FALSE(waited.retrying);
  EXPECT_EQ(waited.busy_us, 178000u);
  resume_waits(waited);
  const int resumed = steps_slept();
  // What was left of the 600 ms, not all of it: the ten steps slept before pass at once. The
  // next wait waits it all.
  const auto began = std::chrono::steady_clock::now();
  const int afresh = steps_slept();
  EXPECT_GE(std::chrono::steady_clock::now() - began, 550ms);
  EXPECT_GT(resumed, 0);
  EXPECT_EQ(resumed, afresh - 10);
  holder->execute_batch("ROLLBACK");
}

// A signal ends the platform's sleep early, and SQLite counts the step whole: the last step so
// ended, for a wait given up, is where the wait was given up, not the end of its time-out.
TEST_F(WaitingTest, ALastBusyStepASignalEndsIsWhereItsWaitWasGivenUp) {
  struct sigaction quiet {};
  struct sigaction before {};
  quiet.sa_handler = [](int) {};
  sigaction(SIGUSR1, &quiet, &before);
  auto holder = Connection::open(path_);
  holder->execute_batch("BEGIN IMMEDIATE; INSERT INTO item VALUES ('held')");
  auto waiter = Connection::open(path_);
  // SQLite's steps: 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, then 100 ms each; the 13th, from
  // 328 ms on, is the last.
  waiter->execute_batch("PRAGMA busy_timeout = 428");
  const pthread_t waiting = pthread_self();
  // Once the last step has asked, its wait is given up and signalled till the statement ends:
  // a signal sent before its sleep began ends nothing, and the next one ends it. A loaded machine
  // may leave the signaller no time before the step ends whole, timing the wait out: it is made
  // again then.
  GivenUpWaits waited;
  for (int tries = 0; tries < 5 && waited.busy_us == 0; ++tries) {
    std::atomic<bool> ended{false};
    const int asked = g_asked.load();
    std::thread signal_in_last_step([&] {
      while (g_asked.load() < asked + 13) {
        if (ended.load()) return;
        std::this_thread::sleep_for(1ms);
      }
      g_give_up = true;
      while (!ended.load()) {
        pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(1ms);
      }
    });
    EXPECT_THROW(waiter->execute_batch("BEGIN IMMEDIATE"), SqliteError);
    ended = true;
    signal_in_last_step.join();
    g_give_up = false;
    waited = take_given_up_waits();
  }
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_GT(waited.busy_us, 328000u);
  EXPECT_LT(waited.busy_us, 428000u);
  resume_waits(waited);
  const int begun = g_begun.load();
  EXPECT_THROW(waiter->execute_batch("BEGIN IMMEDIATE"), SqliteError);
  // The rest of the last step alone is slept: the twelve before it pass at once.
  EXPECT_EQ(g_begun.load() - begun, 1);
  holder->execute_batch("ROLLBACK");
}

// The pool's wait asks before each stretch of 100 ms it waits. Its time-out is long, so that no
// stretch a loaded machine stretches reaches it before a wait is given up.
TEST_F(WaitingTest, APoolWaitMadeAgainWaitsWhatWasLeftOfIt) {
  using std::chrono::microseconds;
  const auto timeout = 5s;
  const auto stretch = 100ms;
  db_.reset();
  db_.emplace(SqliteDatabase::open({path_, 1, timeout}));
  ConnectionPool& pool = db_->pool();
  std::optional<PooledConnection> held(pool.acquire());
  auto waited_for_one = [&] {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(pool.acquire(), SqliteError);
    return std::chrono::steady_clock::now() - began;
  };
  // Given up after a stretch, each time: a run made again counts what the run before waited.
  give_up_at_ask(2);
  const auto first_took = waited_for_one();
  const GivenUpWaits first = take_given_up_waits();
  EXPECT_GE(microseconds(first.pool_us), stretch);
  EXPECT_LE(microseconds(first.pool_us), first_took);
  resume_waits(first);
  give_up_at_ask(2);
  const auto resumed_took = waited_for_one();
  const GivenUpWaits resumed = take_given_up_waits();
  EXPECT_GE(microseconds(resumed.pool_us), microseconds(first.pool_us) + stretch);
  EXPECT_LE(microseconds(resumed.pool_us), microseconds(first.pool_us) + resumed_took);
  // The next wait counts afresh.
  give_up_at_ask(2);
  const auto afresh_took = waited_for_one();
  EXPECT_LE(microseconds(take_given_up_waits().pool_us), afresh_took);
  g_give_up_from_ask = 0;

  // Resumed a stretch short of its time-out, a wait times out at the end of that stretch, by
  // its second ask; one that waited its whole time-out again is given up at the fourth.
  resume_waits({.pool_us = static_cast<uint64_t>(microseconds(timeout - stretch).count())});
  give_up_at_ask(4);
  waited_for_one();
  g_give_up_from_ask = 0;
  EXPECT_EQ(take_given_up_waits().pool_us, 0u);

  // A run given up in its wait for a connection, before the busy wait and the attempts it
  // resumed: those are owed still.
  resume_waits({.busy_us = 250000, .pool_us = 0, .retrying = true, .retries = 7, .backoff_ms = 64});
  g_give_up = true;
  const auto owing_took = waited_for_one();
  g_give_up = false;
  const GivenUpWaits owed = take_given_up_waits();
  EXPECT_EQ(owed.busy_us, 250000u);
  EXPECT_TRUE(owed.retrying);
  EXPECT_EQ(owed.retries, 7u);
  EXPECT_EQ(owed.backoff_ms, 64u);
  EXPECT_LE(microseconds(owed.pool_us), owing_took);
}

}  // namespace
}  // namespace veltrane::db
