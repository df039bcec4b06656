// Giving up the interpreter lock while native code waits (on the network, on a lock that another
// thread or process holds). Nothing of Python may be touched meanwhile.
#pragma once

#include <mutex>

#include "python/binding/python.h"
#include "python/binding/signal_watch.h"

namespace veltrane::python {

// Takes back the interpreter lock that `state` gave up. A thread that asks for it once the
// interpreter has begun to shut down never gets it: it stays in this call for good, and the
// process exits around it. So it must hold nothing then that another thread may wait for.
void take_back_interpreter(PyThreadState* state);

// The interpreter lock given up for the life of the object. A stretch that waits for another
// party (a lock, the network) and holds nothing a signal handler's call could need, the sync
// runtime's lock aside (which refuses such a call), lets a waiting call on the main thread run
// the handlers in place (signal_watch.h): `kWaitsForOthers`.
class InterpreterUnlocked {
 public:
  enum class Stretch { kWork, kWaitsForOthers };
  explicit InterpreterUnlocked(Stretch stretch = Stretch::kWork) : state_(PyEval_SaveThread()) {
    if (stretch == Stretch::kWaitsForOthers) {
      replaced_ = set_handler_state(state_);
      handlers_may_run_ = true;
    }
  }
  InterpreterUnlocked(const InterpreterUnlocked&) = delete;
  InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;
  ~InterpreterUnlocked() {
    if (handlers_may_run_) set_handler_state(replaced_);
    take_back_interpreter(state_);
  }

 private:
  PyThreadState* state_;
  PyThreadState* replaced_ = nullptr;
  bool handlers_may_run_ = false;
};

// Makes the engine's waits (base::Waiting) give up the interpreter lock when the waiting thread
// holds it. Called once as the module starts.
void install_wait_hooks();

// Whether this thread holds a store mutex (StoreLock).
bool holding_store_mutex() noexcept;

// A store mutex held by a call, taken by lock_waiting_freely. A wait under it that gives up the
// interpreter lock leaves it given up until the mutex is let go of: the rest of the call touches
// nothing of Python, and a thread that waits for the interpreter lock while holding the mutex
// would keep it for good once the interpreter began to shut down. Such a wait that learns the
// interpreter is shutting down ends at once as a busy failure, so the call lets go of its store.
class StoreLock {
 public:
  StoreLock(StoreLock&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock() { unlock(); }

  // Lets go of the mutex, then takes back the interpreter lock a wait under it gave up.
  void unlock();

 private:
  friend StoreLock lock_waiting_freely(std::timed_mutex& mutex);
  explicit StoreLock(std::timed_mutex& held);

  std::timed_mutex* mutex_;
};

// Takes `mutex`, called with the interpreter lock held. A free mutex is taken at once; a busy one
// is waited for without the interpreter lock, which its holder may need to finish, and let go of
// again before the interpreter lock is taken back, then tried anew. So no thread waits for the
// mutex while holding the interpreter lock, nor for the interpreter lock while holding the mutex.
// On the main thread a watched signal (signal_watch.h) is handled within a slice of the wait; one
// whose handler raised ends it: the call fails with DatabaseError "interrupted while waiting for
// the store", and the handler's exception replaces that as the call returns.
StoreLock lock_waiting_freely(std::timed_mutex& mutex);

}  // namespace veltrane::python
