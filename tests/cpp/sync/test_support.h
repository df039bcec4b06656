// Helpers shared by the sync layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "base/json_reader.h"
#include "sync/sync_error.h"

namespace veltrane::sync::testing {

// The full text ("message at line L column C") of the ParseError that `read` throws.
template <class F>
std::string parse_error_text(F read) {
  try {
    read();
  } catch (const base::json::ParseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ParseError was thrown";
  return {};
}

// The display text of the SyncError that `run` throws; checks its kind.
template <class F>
std::string sync_error_text(F run, SyncErrorKind kind) {
  try {
    run();
  } catch (const SyncError& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no SyncError was thrown";
  return {};
}

// Sets and unsets process environment variables, restoring every touched one on destruction.
class EnvironmentGuard {
 public:
  EnvironmentGuard() = default;
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace veltrane::sync::testing
