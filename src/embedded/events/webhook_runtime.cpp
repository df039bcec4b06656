#include "embedded/events/webhook_runtime.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/exit_fence.h"
#include "base/waiting.h"

namespace veltrane::embedded {

WebhookRuntime::WebhookRuntime(std::size_t max_workers)
    : max_workers_(std::max<std::size_t>(max_workers, 1)) {}

WebhookRuntime::~WebhookRuntime() {
  // A forked child's copy: its workers are gone, maybe with the lock, and its condition
  // variables, tasks and threads are left as they are.
  if (workers_.inherited()) return;
  std::vector<Timed> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(*tasks_);
  }
  wake_->notify_all();
  {
    // Outside the exit fence: a worker whose task began as the process started to exit parks
    // for good, and the exit must not wait for this join.
    base::Waiting waiting;
    for (std::thread& worker : *workers_) worker.join();
  }
  // `dropped` goes last, outside the lock: destroying a task may release what it held.
}

bool WebhookRuntime::later(const Timed& a, const Timed& b) {
  return a.due != b.due ? a.due > b.due : a.order > b.order;
}

bool WebhookRuntime::spawn(Task task, std::chrono::milliseconds delay) {
  const Clock::time_point due = Clock::now() + std::max(delay, std::chrono::milliseconds(0));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // One more worker when every waiting worker already has a task to take.
    if (tasks_->size() >= waiting_workers_ && workers_->size() < max_workers_) {
      try {
        workers_->emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (workers_->empty()) return false;
      }
    }
    tasks_->push_back(Timed{due, next_order_++, std::move(task)});
    std::push_heap(tasks_->begin(), tasks_->end(), later);
  }
  wake_->notify_one();
  return true;
}

bool WebhookRuntime::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_->wait_for(lock, timeout, [this] { return tasks_->empty() && running_ == 0; });
}

std::size_t WebhookRuntime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_->size();
}

void WebhookRuntime::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_->empty()) {
      ++waiting_workers_;
      wake_->wait(lock);
      --waiting_workers_;
      continue;
    }
    const Clock::time_point due = tasks_->front().due;
    if (due > Clock::now()) {
      ++waiting_workers_;
      wake_->wait_until(lock, due);
      --waiting_workers_;
      continue;
    }
    std::pop_heap(tasks_->begin(), tasks_->end(), later);
    Task task = std::move(tasks_->back().task);
    tasks_->pop_back();
    ++running_;
    lock.unlock();
    {
      // Tasks sign and send requests (OpenSSL, libcurl): none runs on into the process's exit.
      base::ExitFenced fenced;
      try {
        task();
      } catch (...) {
      }
      task = nullptr;  // release what the task held before counting it done
    }
    lock.lock();
    --running_;
    if (running_ == 0 && tasks_->empty()) idle_->notify_all();
    // A task due later than the one a waiting worker sleeps for may have been taken; let the
    // others look again.
    if (!tasks_->empty()) wake_->notify_one();
  }
}

}  // namespace veltrane::embedded
