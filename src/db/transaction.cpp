#include "db/transaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/random.h"
#include "base/waiting.h"

namespace veltrane::db::detail {
namespace {

std::atomic<SleepHook> g_sleep_hook{nullptr};

// As the pool's waits ask: a signal that comes during a pause is handled within one stretch.
constexpr auto kPauseStretch = std::chrono::milliseconds(100);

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

namespace {

// What was left of the pause when it was given up, else 0.
uint64_t sleep_pause(uint64_t us) {
  if (SleepHook hook = g_sleep_hook.load()) {
    hook((us + 999) / 1000);
    return 0;
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::microseconds(us);
  base::Waiting waiting;
  for (;;) {
    // Asked first: a handler may run there, in place.
    const bool given_up = waiting.given_up();
    const auto left = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now());
    if (left.count() <= 0) return 0;
    if (given_up) return static_cast<uint64_t>(left.count());
    // sleep_for resumes after signals for the remaining time: a stretch ends whole.
    std::this_thread::sleep_for(std::min<Clock::duration>(kPauseStretch, left));
  }
}

}  // namespace

void pause_before_attempt(uint64_t pause_us, uint32_t retries, uint64_t backoff_ms,
                          const std::optional<SqliteError>& failure) {
  const uint64_t left = sleep_pause(pause_us);
  if (left == 0) return;
  retrying_write_given_up(retries, backoff_ms, left);
  throw map_sqlite_error(failure ? *failure : SqliteError::sqlite(SQLITE_BUSY, std::nullopt));
}

void rollback_quietly(Connection& conn) {
  try {
    conn.rollback();
  } catch (const SqliteError&) {
    // The original failure is the one worth reporting.
  }
}

}  // namespace veltrane::db::detail
