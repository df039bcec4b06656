#include "db/resumed_waits.h"

namespace veltrane::db {
namespace {

// The current statement's busy wait, and whether its give-up was recorded.
thread_local std::uint64_t t_busy_us = 0;
thread_local bool t_busy_recorded = false;
// Whether a wait of the current attempt of a retrying write (SQLite's busy wait, the pool's) was
// given up: set apart from the statement's, as the attempt's rollback runs a statement too.
thread_local bool t_attempt_given_up = false;
// What the run given up had waited; what the next run resumes.
thread_local GivenUpWaits t_given_up{};
thread_local GivenUpWaits t_resumed{};

}  // namespace

GivenUpWaits take_given_up_waits() noexcept {
  GivenUpWaits waited = t_given_up;
  t_given_up = GivenUpWaits{};
  // What the run resumed but never came to (given up in an earlier wait than before) is owed
  // still.
  if (waited.busy_us == 0) waited.busy_us = t_resumed.busy_us;
  if (waited.pool_us == 0) waited.pool_us = t_resumed.pool_us;
  if (!waited.retrying && t_resumed.retrying) {
    waited.retrying = true;
    waited.retries = t_resumed.retries;
    waited.backoff_ms = t_resumed.backoff_ms;
    waited.pause_us = t_resumed.pause_us;
  }
  t_resumed = GivenUpWaits{};
  return waited;
}

void resume_waits(const GivenUpWaits& waited) noexcept { t_resumed = waited; }

WaitsSetAside set_aside_waits() noexcept {
  WaitsSetAside aside{t_given_up, t_resumed, t_busy_us, t_busy_recorded, t_attempt_given_up};
  t_given_up = GivenUpWaits{};
  t_resumed = GivenUpWaits{};
  return aside;
}

void restore_waits(const WaitsSetAside& aside) noexcept {
  t_given_up = aside.given_up;
  t_resumed = aside.resumed;
  t_busy_us = aside.busy_us;
  t_busy_recorded = aside.busy_recorded;
  t_attempt_given_up = aside.attempt_given_up;
}

namespace detail {

void begin_busy_wait() noexcept {
  t_busy_us = 0;
  t_busy_recorded = false;
}

void begin_attempt() noexcept { t_attempt_given_up = false; }

int busy_sleep_due(int us) noexcept {
  if (t_resumed.busy_us == 0 || us <= 0) return us;
  // The resumed time goes to the first busy wait of the run, the one given up before.
  const auto step = static_cast<std::uint64_t>(us);
  const std::uint64_t resumed = t_resumed.busy_us < step ? t_resumed.busy_us : step;
  t_resumed.busy_us -= resumed;
  t_busy_us += resumed;
  return static_cast<int>(step - resumed);
}

void busy_sleep_taken(int us, std::uint64_t slept_us) noexcept {
  const auto step = static_cast<std::uint64_t>(us > 0 ? us : 0);
  t_busy_us += slept_us < step ? slept_us : step;
}

void busy_wait_given_up() noexcept {
  // Its steps after this one run out at once, uncounted.
  if (!t_busy_recorded) t_given_up.busy_us = t_busy_us;
  t_busy_recorded = true;
  t_attempt_given_up = true;
}

void pool_wait_given_up(std::uint64_t waited_us) noexcept {
  t_given_up.pool_us = waited_us;
  t_attempt_given_up = true;
}

std::uint64_t take_resumed_pool_wait() noexcept {
  const std::uint64_t waited = t_resumed.pool_us;
  t_resumed.pool_us = 0;
  return waited;
}

bool attempt_given_up() noexcept { return t_attempt_given_up; }

void retrying_write_given_up(std::uint32_t retries, std::uint64_t backoff_ms,
                             std::uint64_t pause_us) noexcept {
  t_given_up.retrying = true;
  t_given_up.retries = retries;
  t_given_up.backoff_ms = backoff_ms;
  t_given_up.pause_us = pause_us;
}

GivenUpWaits start_retrying_write() noexcept {
  GivenUpWaits start{};
  if (t_resumed.retrying) {
    start = t_resumed;
    // Once: the write's own later attempts, and writes after it, count afresh.
    t_resumed.retrying = false;
  }
  return start;
}

}  // namespace detail
}  // namespace veltrane::db
