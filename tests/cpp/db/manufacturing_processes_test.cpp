// Several processes on one store file: completions and consumptions of one work order add up.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "db/repos/work_orders.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class ManufacturingProcessesTest : public ::testing::Test {
 protected:
  ManufacturingProcessesTest() {
    char tmpl[] = "/tmp/veltrane_manufacturing_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/store.db";
    db_.emplace(SqliteDatabase::open({path_, 2}));
  }
  ~ManufacturingProcessesTest() override {
    db_.reset();
    fs::remove_all(dir_);
  }

  // Runs `body` in `n` forked processes, each on its own open store; true when all succeed.
  bool in_processes(int n, const std::function<void(SqliteDatabase&)>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(60);
        int code = 1;
        try {
          auto db = SqliteDatabase::open({path_, 2});
          body(db);
          code = 0;
        } catch (...) {
        }
        _exit(code);
      }
      children.push_back(pid);
    }
    bool all = true;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      all = all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return all;
  }

  std::string dir_, path_;
  std::optional<SqliteDatabase> db_;
};

TEST_F(ManufacturingProcessesTest, ConcurrentCompletionsAndConsumptionsAddUp) {
  WorkOrderRepository repo(db_->pool_handle());
  core::CreateWorkOrder in;
  in.product_id = base::Uuid::new_v4();
  in.quantity_to_build = dec("1000");
  const auto order = repo.create(in);
  const auto material = repo.add_material(order.id, {std::nullopt, "SKU", "Bolt", dec("1")});
  ASSERT_TRUE(in_processes(4, [&](SqliteDatabase& db) {
    WorkOrderRepository mine(db.pool_handle());
    for (int k = 0; k < 20; ++k) {
      mine.complete(order.id, dec("1.5"));
      mine.consume_material(material.id, dec("0.25"));
    }
  }));
  const auto done = repo.get(order.id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->quantity_completed, dec("120"));
  EXPECT_EQ(done->status, core::WorkOrderStatus::kPartiallyCompleted);
  EXPECT_EQ(done->materials.at(0).consumed_quantity, dec("20"));
}

}  // namespace
}  // namespace veltrane::db
