#include "base/clock.h"

#include <time.h>

namespace veltrane::base {

Timestamp SystemClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (auto now = Timestamp::from_unix(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec))) {
    return *now;
  }
  // Only a wildly wrong system clock gets here; pin it to the nearer end of the range.
  return ts.tv_sec < 0 ? Timestamp::min_value() : Timestamp::max_value();
}

Timestamp FixedClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void FixedClock::set(Timestamp now) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now;
}

void FixedClock::advance_seconds(std::int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto moved = now_.checked_add_seconds(seconds);
  if (!moved) throw TimeRangeError("clock moved outside the supported range of years");
  now_ = *moved;
}

void FixedClock::advance_nanos(std::int64_t nanos) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto moved = now_.checked_add_nanos(nanos);
  if (!moved) throw TimeRangeError("clock moved outside the supported range of years");
  now_ = *moved;
}

const Clock& default_clock() {
  // Never destroyed: work on other threads may read the time while the process exits.
  static const SystemClock* clock = new SystemClock;
  return *clock;
}

}  // namespace veltrane::base
