#include "base/exit_fence.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "base/http.h"

namespace veltrane::base {
namespace {

// Only trivially destructible state: the fence outlives every static object's destructor.
std::atomic<int> g_inside{0};  // entries of all threads that have not left
std::atomic<bool> g_closed{false};
std::atomic<bool> g_installed{false};
constexpr int kMostActions = 4;
std::atomic<void (*)()> g_actions[kMostActions] = {};

thread_local int t_entries = 0;  // this thread's: a stretch may hold another one inside it
thread_local bool t_helper = false;

[[noreturn]] void park_for_good() {
  for (;;) pause();
}

// The thread leaves the fence with every entry it holds and parks: the process is exiting.
[[noreturn]] void stop_here() {
  const int entries = t_entries;
  t_entries = 0;
  if (entries > 0) g_inside.fetch_sub(entries);
  park_for_good();
}

// The exit handler. Each atomic operation here and in the threads is sequentially consistent:
// a thread that enters after the fence closed sees it closed, and one that entered before is
// counted, so no stretch of work runs on unseen.
void close_exit_fence() {
  g_closed.store(true);
  // A thread that calls exit() inside a stretch of its own does not wait for itself.
  const int own = t_entries;
  // The work in flight stops within a safe point's distance (a fraction of a second: a network
  // transfer checks between polls of 100 ms at most); polling keeps the fence free of objects
  // that could be destroyed under a thread still leaving it.
  while (g_inside.load() > own) {
    timespec step{0, 1'000'000};
    nanosleep(&step, nullptr);
  }
  for (auto& slot : g_actions) {
    if (auto action = slot.load()) action();
  }
}

// A forked child has only the thread that forked: the entries of the others are not its own.
// It takes no lock, so it needs no place in the order of the locks a fork takes
// (db/fork_safety.cpp).
void after_fork_in_child() { g_inside.store(t_entries); }

}  // namespace

void install_exit_fence() {
  if (g_installed.exchange(true)) return;
  OPENSSL_init_crypto(0, nullptr);  // registers OPENSSL_cleanup, unless it is registered already
  http::initialise();               // libcurl's global set-up, OpenSSL's TLS part with it
  pthread_atfork(nullptr, nullptr, &after_fork_in_child);
  atexit(&close_exit_fence);
}

bool at_exit_fence_closed(void (*action)()) {
  for (auto& slot : g_actions) {
    void (*expected)() = nullptr;
    if (slot.compare_exchange_strong(expected, action) || expected == action) return true;
  }
  return false;
}

ExitFenced::ExitFenced() noexcept {
  ++t_entries;
  g_inside.fetch_add(1);
  if (g_closed.load()) stop_here();
}

ExitFenced::~ExitFenced() {
  --t_entries;
  g_inside.fetch_sub(1);
  if (g_closed.load()) stop_here();
}

ExitFencedHelper::ExitFencedHelper() noexcept {
  g_inside.fetch_add(1);
  entered_ = !g_closed.load();
  if (!entered_) {
    g_inside.fetch_sub(1);
    return;
  }
  ++t_entries;
  t_helper = true;
}

ExitFencedHelper::~ExitFencedHelper() {
  if (!entered_) return;
  --t_entries;
  t_helper = false;
  g_inside.fetch_sub(1);
}

bool exit_fence_closed() noexcept { return g_closed.load(std::memory_order_relaxed); }

void exit_point() noexcept {
  if (g_closed.load() && !t_helper) stop_here();
}

int step_out_of_exit_fence() noexcept {
  if (t_helper || t_entries == 0) return 0;
  const int entries = t_entries;
  t_entries = 0;
  g_inside.fetch_sub(entries);
  return entries;
}

void step_back_into_exit_fence(int stepped_out) noexcept {
  if (stepped_out == 0) return;
  t_entries = stepped_out;
  g_inside.fetch_add(stepped_out);
  if (g_closed.load()) stop_here();
}

}  // namespace veltrane::base
