/*
 * Keeps the wait hooks in process-wide atomics; each Waiting calls begin when built and the paired
 * end when destroyed, stepping out of the exit fence for the wait.
 */
#include "base/waiting.h"

#include <atomic>

#include "base/exit_fence.h"

namespace veltrane::base {
namespace {

std::atomic<void* (*)()> g_begin{nullptr};
std::atomic<void (*)(void*)> g_end{nullptr};
std::atomic<bool (*)()> g_given_up{nullptr};

}  // namespace

void set_wait_hooks(WaitHooks hooks) {
  // A wait that sees the new begin sees the new end with it.
  g_begin.store(nullptr);
  // End is stored only beside a non-null begin, and begin is published last, so a wait that loads
  // a begin finds the end stored with it.
  g_end.store(hooks.begin != nullptr ? hooks.end : nullptr);
  g_begin.store(hooks.end != nullptr ? hooks.begin : nullptr);
  g_given_up.store(hooks.given_up);
}

Waiting::Waiting() {
  if (auto begin = g_begin.load()) {
    end_ = g_end.load();
    token_ = begin();
  }
  fenced_ = step_out_of_exit_fence();
}

bool wait_given_up() {
  auto given_up = g_given_up.load();
  return given_up != nullptr && given_up();
}

bool Waiting::given_up() const { return wait_given_up(); }

Waiting::~Waiting() {
  step_back_into_exit_fence(fenced_);
  if (end_ != nullptr) end_(token_);
}

}  // namespace veltrane::base
