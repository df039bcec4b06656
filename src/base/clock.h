// Where "now" comes from: code that needs the current time takes a Clock, so tests can fix it.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/time.h"

namespace veltrane::base {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Timestamp now() const = 0;
};

// The operating system's real-time clock, in UTC with nanosecond resolution.
class SystemClock final : public Clock {
 public:
  Timestamp now() const override;
};

// A clock that shows a set time until it is moved. Safe to share between threads.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Timestamp start = Timestamp()) : now_(start) {}

  Timestamp now() const override;
  void set(Timestamp now);
  // Moves the clock by a duration (negative moves it back); throws TimeRangeError when the
  // result would leave the supported range, leaving the clock unchanged.
  void advance_seconds(std::int64_t seconds);
  void advance_nanos(std::int64_t nanos);

 private:
  mutable std::mutex mutex_;
  Timestamp now_;
};

// The process-wide clock for code that is not handed one: a SystemClock.
const Clock& default_clock();

}  // namespace veltrane::base
