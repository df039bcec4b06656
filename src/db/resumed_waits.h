// A call whose wait under a store mutex was given up so that the host's signal handlers could run
// is made again from the start (python/binding/signal_watch.h). Its waits resume where they
// stood: SQLite's busy wait counts what the given-up run waited already, and a retrying write
// the attempts it made and what was left of its pause, so that the call fails as busy when it
// would have without the signals, however often it is made again.
#pragma once

#include <cstdint>

namespace veltrane::db {

// What a run waited up to the wait that was given up.
struct GivenUpWaits {
  // SQLite's busy wait, in microseconds slept: resumed as steps of SQLite's busy handler, which
  // sums the steps it asked to sleep instead of the time they took.
  std::uint64_t busy_us = 0;
  // The wait for a pooled connection, in microseconds.
  std::uint64_t pool_us = 0;
  // A retrying write's attempts that failed as busy, and its back-off for the pause after the
  // next; whether the given-up run was inside one.
  bool retrying = false;
  std::uint32_t retries = 0;
  std::uint64_t backoff_ms = 1;
  // What was left of the pause before its next attempt, in microseconds: slept first.
  std::uint64_t pause_us = 0;
};

// What this thread's run waited, taken: nothing is resumed unless it is handed to resume_waits.
GivenUpWaits take_given_up_waits() noexcept;

// The next run on this thread starts its first busy wait, its wait for a pooled connection and
// its retrying write from `waited`.
void resume_waits(const GivenUpWaits& waited) noexcept;

// This thread's record of its waits, set aside while a signal handler runs inside a wait of a
// call (whose own calls wait and retry afresh) and put back after it.
struct WaitsSetAside {
  GivenUpWaits given_up;
  GivenUpWaits resumed;
  std::uint64_t busy_us;
  bool busy_recorded;
  bool attempt_given_up;
};
WaitsSetAside set_aside_waits() noexcept;
void restore_waits(const WaitsSetAside& aside) noexcept;

namespace detail {

// A statement is about to run: a busy wait from here on is a new one.
void begin_busy_wait() noexcept;

// A retrying write's attempt is about to run.
void begin_attempt() noexcept;

// A sleep of SQLite's busy wait of `us` microseconds: what is left of it to sleep, less what the
// run resumes of an earlier one's wait.
int busy_sleep_due(int us) noexcept;

// A sleep of SQLite's busy wait of `us` microseconds, of which `slept_us` passed: a signal ends
// the platform's sleep early, and SQLite counts the step whole.
void busy_sleep_taken(int us, std::uint64_t slept_us) noexcept;

// The busy wait was given up.
void busy_wait_given_up() noexcept;

// The wait for a pooled connection was given up, having waited `waited_us` in all.
void pool_wait_given_up(std::uint64_t waited_us) noexcept;

// What the run resumes of an earlier one's wait for a pooled connection, taken: the first such
// wait of the run counts it as waited.
std::uint64_t take_resumed_pool_wait() noexcept;

// Whether a wait of the attempt that failed as busy (SQLite's busy wait, the pool's) was given up
// rather than timed out.
bool attempt_given_up() noexcept;

// A retrying write stops for a given-up wait, at attempt `retries` (those before it failed as
// busy), with `pause_us` left of the pause before it and the back-off `backoff_ms` for the pause
// after it.
void retrying_write_given_up(std::uint32_t retries, std::uint64_t backoff_ms,
                             std::uint64_t pause_us) noexcept;

// Where a retrying write starts: from its resumed attempts and pause when the run resumes one,
// else from the first attempt, {0, 1}, with no pause.
GivenUpWaits start_retrying_write() noexcept;

}  // namespace detail
}  // namespace veltrane::db
