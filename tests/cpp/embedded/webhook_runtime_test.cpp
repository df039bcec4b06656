#include "embedded/events/webhook_runtime.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane::embedded {
namespace {

using std::chrono::milliseconds;

TEST(WebhookRuntime, RunsTasksWhenTheyAreDue) {
  WebhookRuntime runtime(2);
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::map<int, Clock::duration> ran_after;  // task -> when it ran, from before the spawns
  const auto started = Clock::now();
  const auto record = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mutex);
      ran_after.emplace(n, Clock::now() - started);
    };
  };
  ASSERT_TRUE(runtime.spawn(record(300), milliseconds(300)));
  ASSERT_TRUE(runtime.spawn(record(150), milliseconds(150)));
  ASSERT_TRUE(runtime.spawn(record(0)));
  ASSERT_TRUE(runtime.wait_idle(milliseconds(10'000)));
  // Never before its delay; how late a loaded machine runs it decides nothing.
  ASSERT_EQ(ran_after.size(), 3u);
  for (const auto& [delay, after] : ran_after) EXPECT_GE(after, milliseconds(delay)) << delay;
  EXPECT_LE(runtime.worker_count(), 2u);

  // A task that is due now does not wait behind one due later, even on a single worker.
  std::atomic<bool> far_ran{false};
  std::promise<void> near_ran;
  WebhookRuntime single(1);
  ASSERT_TRUE(single.spawn([&far_ran] { far_ran = true; }, milliseconds(60'000)));
  ASSERT_TRUE(single.spawn([&near_ran] { near_ran.set_value(); }));
  ASSERT_EQ(near_ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(far_ran);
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

// A forked child lets go of a runtime it inherited whose worker waited for work: it neither joins
// the worker nor waits for it to leave its condition variable, neither of which the child has.
TEST(WebhookRuntime, AForkedChildReleasesAnInheritedRuntime) {
  auto runtime = std::make_unique<WebhookRuntime>(1);
  ASSERT_TRUE(runtime->spawn([] {}));
  ASSERT_TRUE(runtime->wait_idle(milliseconds(10'000)));
  std::this_thread::sleep_for(milliseconds(200));  // the worker waits for the next task
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // a child that hangs is ended by the alarm
    runtime.reset();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace veltrane::embedded
