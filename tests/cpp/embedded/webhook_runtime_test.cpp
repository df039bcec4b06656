#include "embedded/events/webhook_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace veltrane::embedded {
namespace {

using std::chrono::milliseconds;

TEST(WebhookRuntime, RunsTasksWhenTheyAreDue) {
  WebhookRuntime runtime(2);
  std::mutex mutex;
  std::vector<int> order;
  const auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mutex);
      order.push_back(n);
    };
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(runtime.spawn(record(3), milliseconds(300)));
  ASSERT_TRUE(runtime.spawn(record(2), milliseconds(150)));
  ASSERT_TRUE(runtime.spawn(record(1)));
  ASSERT_TRUE(runtime.wait_idle(milliseconds(10'000)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_LE(runtime.worker_count(), 2u);
}

TEST(WebhookRuntime, StartsWorkersOnlyWhenNeededAndSurvivesThrowingTasks) {
  WebhookRuntime runtime(4);
  EXPECT_EQ(runtime.worker_count(), 0u);
  EXPECT_TRUE(runtime.wait_idle(milliseconds(0)));
  std::atomic<int> ran{0};
  ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("task failure"); }));
  ASSERT_TRUE(runtime.spawn([&] { ++ran; }));
  ASSERT_TRUE(runtime.wait_idle(milliseconds(10'000)));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_GE(runtime.worker_count(), 1u);
}

TEST(WebhookRuntime, ShutdownDropsWaitingTasksAndFinishesRunningOnes) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> late_ran{false};
  std::atomic<bool> running_finished{false};
  std::atomic<bool> running_started{false};
  {
    WebhookRuntime runtime(2);
    ASSERT_TRUE(runtime.spawn([held, &late_ran] { late_ran = true; }, milliseconds(60'000)));
    ASSERT_TRUE(runtime.spawn([&] {
      running_started = true;
      std::this_thread::sleep_for(milliseconds(200));
      running_finished = true;
    }));
    EXPECT_FALSE(runtime.wait_idle(milliseconds(50)));
    while (!running_started) std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_TRUE(running_finished);
  EXPECT_FALSE(late_ran);
  EXPECT_EQ(held.use_count(), 1);  // the dropped task has released what it held
}

}  // namespace
}  // namespace veltrane::embedded
