#include "python/binding/interpreter_lock.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/exit_fence.h"
#include "base/waiting.h"
#include "core/errors.h"
#include "python/binding/signal_watch.h"

namespace veltrane::python {

void take_back_interpreter(PyThreadState* state) {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    // CPython up to 3.13 ends a thread that asks once shutdown began by unwinding its stack
    // (pthread_exit), later ones leave it hanging in the call. The unwind must stop here:
    // between the wait and Python lie destructors and noexcept frames, where it would abort
    // the whole process; and a thread that left its wait would go on without the interpreter
    // lock. Nothing else leaves this C call by unwinding; the unwind is caught whatever its
    // type (binding it to abi::__forced_unwind& binds a reference to no object) and never
    // left, so it is never rethrown.
    for (;;) pause();
  }
}

namespace {

// The store mutexes this thread holds (StoreLock), and the interpreter state a wait under them
// gave up: it is taken back once the last of them is let go of.
thread_local int t_store_locks = 0;
thread_local PyThreadState* t_given_up = nullptr;
// Whether the interpreter had not begun to shut down when it was given up: the thread is then
// not the one shutting it down, which alone may take it back afterwards.
thread_local bool t_given_up_before_shutdown = false;
// The rest of such a call is engine work without the interpreter lock, which nothing else stops
// as the process exits: it runs inside the exit fence until the mutex is let go of.
thread_local std::optional<base::ExitFenced> t_given_up_fenced;

bool shutting_down() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

// Threads of the engine's own (vector workers, webhook delivery) hold no interpreter state, and
// the module's own unlocked stretches and the waits after a first one under a store mutex have
// given it up already: all those wait as they are.
//
// A wait that gives the lock up under no store mutex may run signal handlers in place. The
// state it hands back carries a mark in its low bit when this wait granted that (a thread's
// state is always the same object, so an outer grant is the same state, and is left as it is).
void* give_up_interpreter() {
  if (PyGILState_GetThisThreadState() == nullptr || !PyGILState_Check()) return nullptr;
  // The call's first wait: from here on signals for the main thread are watched. Later waits
  // under a store mutex come without the interpreter lock, watched already.
  watch_signals();
  const bool before_shutdown = !shutting_down();
  PyThreadState* state = PyEval_SaveThread();
  if (t_store_locks == 0) {
    static_assert(alignof(PyThreadState) > 1, "the low bit of a state's address is free");
    const bool grants = set_handler_state(state) == nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(state) | (grants ? 1U : 0U));
  }
  t_given_up = state;
  t_given_up_before_shutdown = before_shutdown;
  t_given_up_fenced.emplace();
  return nullptr;
}

void take_back_after_wait(void* token) {
  if (token == nullptr) return;
  const auto bits = reinterpret_cast<std::uintptr_t>(token);
  if ((bits & 1U) != 0) set_handler_state(nullptr);
  take_back_interpreter(reinterpret_cast<PyThreadState*>(bits & ~std::uintptr_t{1}));
}

// A call on the main thread whose handler raised for a signal, or that must let go of its store
// for the handler to run: its waits end, so that it unwinds. A call under a store mutex whose
// thread can never take the interpreter lock back: its waits end so that it lets go of the store
// (a finalizer at shutdown may use it) and parks at its end.
bool wait_given_up() {
  if (signal_interrupts_wait()) return true;
  return t_given_up != nullptr && t_given_up_before_shutdown && shutting_down();
}

// Short enough that a signal is handled within about a second; a free mutex wakes the wait at
// once whatever its length.
constexpr auto kStoreWaitSlice = std::chrono::milliseconds(100);

}  // namespace

void install_wait_hooks() {
  base::set_wait_hooks({&give_up_interpreter, &take_back_after_wait, &wait_given_up});
}

bool holding_store_mutex() noexcept { return t_store_locks > 0; }

StoreLock::StoreLock(std::timed_mutex& held) : mutex_(&held) { ++t_store_locks; }

void StoreLock::unlock() {
  if (mutex_ == nullptr) return;
  mutex_->unlock();
  mutex_ = nullptr;
  if (--t_store_locks == 0 && t_given_up != nullptr) {
    PyThreadState* state = t_given_up;
    t_given_up = nullptr;
    t_given_up_fenced.reset();
    take_back_interpreter(state);
  }
}

StoreLock lock_waiting_freely(std::timed_mutex& mutex) {
  while (!mutex.try_lock()) {
    watch_signals();
    bool interrupted = false;
    {
      InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
      for (;;) {
        interrupted = signal_interrupts_wait();
        if (interrupted) break;
        // Free once this holds it; let go of again before the interpreter lock is taken back.
        if (mutex.try_lock_for(kStoreWaitSlice)) {
          mutex.unlock();
          break;
        }
      }
    }
    if (interrupted) {
      throw core::CommerceError::database_error("interrupted while waiting for the store");
    }
  }
  return StoreLock(mutex);
}

}  // namespace veltrane::python
