#include "db/fork_safety.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/repo_support.h"
#include "db/repos/hybrid_search.h"

namespace veltrane::db {
namespace {

// Threads open and close connections to files (SQLite's VFS lock, held while it allocates,
// which takes its allocator's lock) and write, while the process forks again and again: a fork
// handler that takes SQLite's mutexes out of the order SQLite nests them in deadlocks the
// parent inside fork. The forking runs in a process of its own, which an alarm ends if one fork
// hangs. Such a handler deadlocks within a few hundred forks in an optimised build, a second's
// worth, and within some tens under the sanitizers, where a fork costs ten to thirty times as
// much: the forking goes on for a time and for at least a count, whichever is longer.
TEST(ForkSafety, ForksWhileThreadsAllocateInsideSqlitesLocksNeverHang) {
  constexpr auto kForking = std::chrono::seconds(4);
  constexpr int kMinForks = 300;
  constexpr unsigned kHungSeconds = 20;  // for one fork, which takes milliseconds
  install_fork_handlers();
  char folder[] = "/tmp/veltrane_fork_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The forks the host began, for the message, whatever ended it.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  std::atomic<int>& forks = *new (shared) std::atomic<int>(0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        const std::string path = std::string(folder) + "/" + std::to_string(t) + ".db";
        while (!stop.load()) {
          sqlite3* db = nullptr;
          if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK) {
            sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES (randomblob(64))",
                         nullptr, nullptr, nullptr);
          }
          sqlite3_close(db);
        }
      });
    }
    const auto end = std::chrono::steady_clock::now() + kForking;
    bool failed = false;
    while (!failed && (forks.load() < kMinForks || std::chrono::steady_clock::now() < end)) {
      alarm(kHungSeconds);
      forks.fetch_add(1);
      const pid_t child = fork();
      if (child == 0) _exit(0);
      int status = 0;
      failed = child < 0 || waitpid(child, &status, 0) != child || status != 0;
    }
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  const int forked = forks.load();
  munmap(shared, sizeof(std::atomic<int>));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "fork " << forked << (WIFSIGNALED(status) ? " hung (ended by its alarm)" : " failed");
}

// The engine's own process-wide mutexes, each taken by a call its parent's threads may be inside
// as the process forks: a child that finds one held by a thread it does not have, or still held
// by the fork itself, waits for good on its first use of it.
struct ForkHeldUse {
  const char* name;
  std::function<void()> use;
};

const std::vector<ForkHeldUse>& fork_held_uses() {
  static const std::vector<ForkHeldUse> uses = {
      {"the hybrid search's tuning", [] { set_vector_pass_tuning({}); }},
      {"the forced document numbers", [] { drawn_number("orders.order_number", "ORD-1"); }},
      {"libcurl's global set-up", [] { base::http::initialise(); }},
  };
  return uses;
}

// How many of the uses a child reports done (a byte each, written to `fd` as each ends) before
// the pipe closes, or before `seconds` pass.
std::size_t uses_done(int fd, std::chrono::seconds seconds) {
  const auto deadline = std::chrono::steady_clock::now() + seconds;
  std::size_t done = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char bytes[8];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) return done;
    done += static_cast<std::size_t>(n);
  }
}

// A thread of the parent takes each mutex over and over while the process forks; each child
// takes each once and must finish at once. A mutex a fork does not take is copied held into one
// child in five to ten, so a few hundred forks show it. The forking runs in a process of its
// own, which an alarm ends if it hangs: inside a fork, or taking a mutex its own fork left held.
// A hang is for good, while a loaded machine only slows each fork: the alarm and a child's time
// bound one fork, armed afresh as each child ends, never all of them.
TEST(ForkSafety, ChildrenTakeTheMutexesTheirParentsThreadsHeldAsTheyForked) {
  const auto& uses = fork_held_uses();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    close(report[0]);
    // A child's uses take microseconds; a child hung on a copied lock never finishes them.
    constexpr auto kChildTime = std::chrono::seconds(20);
    constexpr unsigned kForkHungSeconds = 30;  // past a child's time, so that it names the use
    alarm(kForkHungSeconds);
    base::http::initialise();  // done once, here: each use after it only takes its lock
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const ForkHeldUse& each : uses) {
      threads.emplace_back([&] {
        while (!stop.load(std::memory_order_relaxed)) each.use();
      });
    }
    // The use a child hung in, from 1; kForkFailed when no child could be made.
    constexpr char kForkFailed = 100;
    char verdict = 0;
    for (int n = 0; n < 200 && verdict == 0; ++n) {
      int done[2];
      const pid_t child = pipe(done) == 0 ? fork() : -1;
      if (child < 0) {
        verdict = kForkFailed;
        break;
      }
      if (child == 0) {
        close(done[0]);
        for (const ForkHeldUse& each : uses) {
          each.use();
          if (write(done[1], "u", 1) != 1) _exit(2);
        }
        _exit(0);
      }
      close(done[1]);
      const std::size_t finished = uses_done(done[0], kChildTime);
      close(done[0]);
      if (finished < uses.size()) {
        verdict = static_cast<char>(finished + 1);
        kill(child, SIGKILL);
      }
      waitpid(child, nullptr, 0);
      alarm(kForkHungSeconds);
    }
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    _exit(write(report[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(report[1]);
  char verdict = -1;
  const ssize_t got = read(report[0], &verdict, 1);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  ASSERT_EQ(got, 1) << (WIFSIGNALED(status) ? "the forking process hung (ended by its alarm)"
                                            : "the forking process failed");
  EXPECT_EQ(verdict, 0) << (static_cast<std::size_t>(verdict) <= uses.size()
                                ? std::string("a child hung taking ") +
                                      uses[static_cast<std::size_t>(verdict) - 1].name
                                : std::string("a fork failed"));
}

// A connection idle in a pool is closed in a forked child only when it holds no transaction: one
// inside a write transaction holds the parent's work, which the close would roll back, and its
// file may not be opened in the child.
TEST(ForkSafety, AChildMayNotOpenAFileWhoseIdleConnectionHeldAWriteTransaction) {
  char folder[] = "/tmp/veltrane_fork_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/store.db";
  SqliteDatabase::open({path, 1});  // made and migrated, then let go of
  std::unique_ptr<Connection> writer = Connection::open(path);
  writer->begin_immediate();
  writer->execute_batch("CREATE TABLE notes (note TEXT); INSERT INTO notes VALUES ('parent')");
  writer->set_idle(true);  // as a pool marks the connections it holds
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child that hangs is ended by the alarm
    close(report[0]);
    std::string outcome;
    try {
      SqliteDatabase db = SqliteDatabase::open({path, 1});
      PooledConnection conn = get_pooled_connection(db);
      auto st = conn->prepare("SELECT count(*) FROM customers");
      outcome = st.step() ? "opened and read " + std::to_string(st.column_int64(0)) + " rows"
                          : "opened";
    } catch (const core::CommerceError& e) {
      outcome = e.what();
    }
    const ssize_t told = write(report[1], outcome.data(), outcome.size());
    _exit(told == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  close(report[1]);
  std::string outcome;
  char bytes[512];
  for (ssize_t n; (n = read(report[0], bytes, sizeof bytes)) > 0;) outcome.append(bytes, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  writer->set_idle(false);
  writer->rollback();
  writer.reset();
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(outcome,
            "Database error: this process was forked while a thread of its parent was inside a "
            "call on this store: a child may not open it; start the child with spawn or "
            "forkserver, or fork while no thread is inside a call on that store");
}

}  // namespace
}  // namespace veltrane::db
