// A mutex that every fork takes before it copies the process and lets go of after, in both
// processes: a forked child never finds it held by a thread it does not have. For short
// stretches of work only, never held while its holder waits for anything (a fork would wait as
// long) nor while it takes another lock a fork takes.
#pragma once

#include <mutex>

namespace veltrane::base {

class ForkHeldMutex {
 public:
  // Made for the process's life: a fork may come after static destructors ran.
  static ForkHeldMutex& make();

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  ForkHeldMutex() = default;
  std::mutex mutex_;
  ForkHeldMutex* next_ = nullptr;
  friend struct ForkHeldMutexes;
};

}  // namespace veltrane::base
