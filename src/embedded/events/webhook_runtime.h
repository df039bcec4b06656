// The worker threads webhook deliveries run on: a small pool of our own, started on demand up
// to a limit, whose tasks may ask to wait before they run (the back-off between attempts) without
// holding a thread. Workers never touch Python. Destroying the runtime drops the tasks that have
// not started, lets running ones finish and joins every worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fork_generation.h"

namespace veltrane::embedded {

class WebhookRuntime {
 public:
  using Task = std::function<void()>;

  explicit WebhookRuntime(std::size_t max_workers);
  ~WebhookRuntime();
  WebhookRuntime(const WebhookRuntime&) = delete;
  WebhookRuntime& operator=(const WebhookRuntime&) = delete;

  // Runs the task on a worker once `delay` has passed. False, with the task destroyed unrun,
  // when the runtime is shutting down or has no worker and cannot start one. An exception
  // escaping a task is swallowed: tasks report through their own records.
  bool spawn(Task task, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // Waits until no task is waiting, queued or running; false when the time-out passed first.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  std::size_t worker_count() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timed {
    Clock::time_point due;
    std::uint64_t order;  // keeps tasks due at the same moment in spawn order
    Task task;
  };
  static bool later(const Timed& a, const Timed& b);

  void work();

  const std::size_t max_workers_;
  mutable std::mutex mutex_;
  base::ForkLeaked<std::condition_variable> wake_;
  mutable base::ForkLeaked<std::condition_variable> idle_;
  base::ForkLeaked<std::vector<Timed>> tasks_;  // a heap, earliest first
  std::uint64_t next_order_ = 0;
  std::size_t waiting_workers_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  base::ForkLeaked<std::vector<std::thread>> workers_;
};

}  // namespace veltrane::embedded
