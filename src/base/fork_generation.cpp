#include "base/fork_generation.h"

#include <pthread.h>

#include <atomic>

namespace veltrane::base {
namespace {

std::atomic<std::uint64_t> g_generation{0};

// Takes no lock: it may run in any order with the other fork handlers.
void count_fork_in_child() { g_generation.fetch_add(1); }

// Registered as the library loads, before any thread runs: no fork copies it half done.
const bool g_registered = pthread_atfork(nullptr, nullptr, &count_fork_in_child) == 0;

}  // namespace

std::uint64_t fork_generation() noexcept {
  (void)g_registered;
  return g_generation.load();
}

}  // namespace veltrane::base
