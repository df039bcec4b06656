#include "base/waiting.h"

#include <atomic>

namespace veltrane::base {
namespace {

// Set once when the embedding starts, read at every wait: a pair kept behind one pointer so a
// wait never sees a begin without its end.
std::atomic<const WaitHooks*> g_hooks{nullptr};

}  // namespace

void set_wait_hooks(WaitHooks hooks) {
  // Installed hooks live for the process: a wait on another thread may be using the old pair.
  const WaitHooks* installed =
      hooks.begin != nullptr && hooks.end != nullptr ? new WaitHooks(hooks) : nullptr;
  g_hooks.store(installed, std::memory_order_release);
}

Waiting::Waiting() {
  if (const WaitHooks* hooks = g_hooks.load(std::memory_order_acquire)) {
    token_ = hooks->begin();
    end_ = hooks->end;
  }
}

Waiting::~Waiting() {
  if (end_ != nullptr) end_(token_);
}

}  // namespace veltrane::base
