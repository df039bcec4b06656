#include "db/fork_safety.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace veltrane::db
