// The borrow flag every instance carries: reads share it, writes take it alone. It guards the
// instance's native value independently of the interpreter lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace veltrane::python {

class BorrowFlag {
 public:
  // False when an exclusive borrow is held.
  bool try_share() noexcept {
    std::intptr_t seen = state_.load(std::memory_order_relaxed);
    do {
      if (seen == kExclusive) return false;
    } while (!state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void release_share() noexcept { state_.fetch_sub(1, std::memory_order_release); }

  // False when any borrow is held.
  bool try_exclusive() noexcept {
    std::intptr_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::intptr_t kExclusive = -1;
  // 0 free, n > 0 shared borrows, -1 one exclusive borrow.
  std::atomic<std::intptr_t> state_{0};
};

// A read of an instance. When refused, RuntimeError "Already mutably borrowed" is set and the
// guard converts to false.
class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) noexcept;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) flag_->release_share();
  }
  explicit operator bool() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

// A write to an instance. When refused, RuntimeError "Already borrowed" is set and the guard
// converts to false.
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) noexcept;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->release_exclusive();
  }
  explicit operator bool() const { return flag_ != nullptr; }

 private:
  BorrowFlag* flag_;
};

}  // namespace veltrane::python
