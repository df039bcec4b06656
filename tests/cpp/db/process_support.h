// A store file in a private directory and real processes working on it at once.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace veltrane::db::testing {

inline constexpr int kProcessDone = 0;
inline constexpr int kProcessFault = 2;

class StoreFileTest : public ::testing::Test {
 protected:
  StoreFileTest() {
    char tmpl[] = "/tmp/veltrane_store_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/store.db";
    db_.emplace(SqliteDatabase::open({path_, 2}));
  }
  ~StoreFileTest() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Runs `body` in `n` forked processes, each on its own open store, and gives their exit
  // codes in process order. A child that throws exits with kProcessFault; one that hangs is
  // ended by its alarm.
  std::vector<int> in_processes(int n, const std::function<int(SqliteDatabase&, int)>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(60);
        int code = kProcessFault;
        try {
          auto db = SqliteDatabase::open({path_, 2});
          code = body(db, i);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
        }
        _exit(code);
      }
      children.push_back(pid);
    }
    std::vector<int> codes;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "child %zu ended by signal %d\n", codes.size(), WTERMSIG(status));
      }
      codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : kProcessFault);
    }
    return codes;
  }

  // The same codes in sorted order, for tests that compare them as a multiset.
  std::vector<int> sorted_outcomes(int n, const std::function<int(SqliteDatabase&, int)>& body) {
    auto codes = in_processes(n, body);
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  // Runs `body` in `n` processes; true when every one finished without throwing.
  bool all_succeed(int n, const std::function<void(SqliteDatabase&)>& body) {
    const auto codes = in_processes(n, [&](SqliteDatabase& db, int) {
      body(db);
      return kProcessDone;
    });
    return std::all_of(codes.begin(), codes.end(), [](int c) { return c == kProcessDone; });
  }

  std::string dir_, path_;
  std::optional<SqliteDatabase> db_;
};

// Forks `n` workers that each run `work(index, seed)` (the seed is the worker's pid) and
// expects every one to return true. A worker that throws reports why on stderr; one stuck
// for two minutes is ended by its alarm, which fails the test instead of hanging it.
inline void expect_workers_succeed(int n, const std::function<bool(int, unsigned)>& work) {
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(120);
      bool ok = false;
      try {
        ok = work(i, static_cast<unsigned>(getpid()));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker failed: %s\n", e.what());
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }
}

}  // namespace veltrane::db::testing
