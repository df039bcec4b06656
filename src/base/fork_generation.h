// Which side of a fork an object was made on. A forked child counts one fork more than the
// process it was forked from, so an object that recorded a count other than today's is a copy
// the child inherited: its threads are gone, its locks may be held by them for good and its
// SQLite handles are the parent's. Such a copy is refused or leaked, never used.
#pragma once

#include <cstdint>
#include <utility>

namespace veltrane::base {

// This process's count.
std::uint64_t fork_generation() noexcept;

// Made in this process, or a copy a forked child inherited from the process that made it.
class ForkStamp {
 public:
  ForkStamp() noexcept : generation_(fork_generation()) {}
  bool inherited() const noexcept { return generation_ != fork_generation(); }

 private:
  std::uint64_t generation_;
};

// A T that a forked child's copy never destroys: one made before the fork may be in a state
// only the parent's threads could end (a condition variable they wait on, whose destruction
// waits for them; a thread to join; work that holds what they hold).
template <class T>
class ForkLeaked {
 public:
  template <class... Args>
  explicit ForkLeaked(Args&&... args) {
    new (&value_) T(std::forward<Args>(args)...);
  }
  ForkLeaked(const ForkLeaked&) = delete;
  ForkLeaked& operator=(const ForkLeaked&) = delete;
  ~ForkLeaked() {
    if (!made_.inherited()) value_.~T();
  }

  // Whether this is a forked child's copy.
  bool inherited() const { return made_.inherited(); }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  union {
    T value_;
  };
  ForkStamp made_;
};

}  // namespace veltrane::base
