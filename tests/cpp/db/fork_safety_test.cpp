#include "db/fork_safety.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::db {
namespace {

// Threads open and close connections to files (SQLite's VFS lock, held while it allocates,
// which takes its allocator's lock) and write, while the process forks again and again: a fork
// handler that takes SQLite's mutexes out of the order SQLite nests them in deadlocks the
// parent inside fork. The forking runs in a process of its own, which an alarm ends if it hangs.
TEST(ForkSafety, ForksWhileThreadsAllocateInsideSqlitesLocksNeverHang) {
  install_fork_handlers();
  char folder[] = "/tmp/veltrane_fork_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    alarm(30);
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
    int failed = 0;
    for (int n = 0; n < 1000 && failed == 0; ++n) {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      int status = 0;
      if (child < 0 || waitpid(child, &status, 0) != child || status != 0) ++failed;
    }
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    _exit(failed == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "hung inside fork (ended by its alarm)" : "a fork failed");
}

}  // namespace
}  // namespace veltrane::db
