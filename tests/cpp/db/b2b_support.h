// Fixtures for the B2B and integration storage tests: the in-memory store of StoreTest, and a
// store in a file of its own for tests that change the schema under a repository or open the
// file from other processes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/uuid.h"
#include "sales_support.h"

namespace veltrane::db::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veltrane-b2b-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FileStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.path() + "/store.db";
  SqliteDatabase db_ = SqliteDatabase::open({path_, 2});
  base::FixedClock clock_{ts("2025-03-01T10:00:00Z")};

  void exec(const std::string& sql) {
    auto conn = get_pooled_connection(db_);
    conn->execute_batch(sql);
  }
};

inline base::Uuid uuid(const char* text) {
  return *base::Uuid::parse(text);
}

}  // namespace veltrane::db::testing
