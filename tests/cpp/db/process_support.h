// A store file in a private directory and real processes working on it at once.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
      codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : kProcessFault);
    }
    return codes;
  }

  std::string dir_, path_;
  std::optional<SqliteDatabase> db_;
};

}  // namespace veltrane::db::testing
