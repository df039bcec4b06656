#include "db/transaction.h"

#include <atomic>
#include <thread>

#include "base/random.h"
#include "base/waiting.h"

namespace veltrane::db::detail {
namespace {

std::atomic<SleepHook> g_sleep_hook{nullptr};

uint64_t& jitter_state() {
  // Per thread, seeded once from the secure random source and never reset, so
  // that threads retrying together spread out.
  thread_local uint64_t state = [] {
    uint64_t seed = 0;
    try {
      base::random_bytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&seed), sizeof seed));
    } catch (...) {
      seed = static_cast<uint64_t>(
          std::hash<std::thread::id>{}(std::this_thread::get_id()));
    }
    return seed <= 1 ? uint64_t{1} : seed;
  }();
  return state;
}

}  // namespace

uint64_t retry_delay_ms(uint64_t backoff_ms, uint32_t retry) {
  uint64_t& state = jitter_state();
  uint64_t x = state + retry;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return backoff_ms + x % 50;
}

void set_sleep_hook(SleepHook hook) { g_sleep_hook.store(hook); }

bool sleep_ms(uint64_t ms) {
  if (SleepHook hook = g_sleep_hook.load()) {
    hook(ms);
    return true;
  }
  // sleep_for resumes after signals for the remaining time.
  base::Waiting waiting;
  if (waiting.given_up()) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

void rollback_quietly(Connection& conn) {
  try {
    conn.rollback();
  } catch (const SqliteError&) {
    // The original failure is the one worth reporting.
  }
}

}  // namespace veltrane::db::detail
