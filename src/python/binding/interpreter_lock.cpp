#include "python/binding/interpreter_lock.h"

#include <unistd.h>

#include "base/waiting.h"

namespace veltrane::python {

void take_back_interpreter(PyThreadState* state, std::unique_lock<std::mutex>* held) {
  try {
    PyEval_RestoreThread(state);
  } catch (...) {
    // CPython up to 3.13 ends a thread that asks once shutdown began by unwinding its stack
    // (pthread_exit), later ones leave it hanging in the call. The unwind must stop here:
    // between the wait and Python lie destructors and noexcept frames, where it would abort
    // the whole process; and a thread that left its wait would go on without the interpreter
    // lock. Nothing else leaves this C call by unwinding; the unwind is caught whatever its
    // type (binding it to abi::__forced_unwind& binds a reference to no object) and never
    // left, so it is never rethrown. The thread shutting down may still want the mutex.
    if (held != nullptr && held->owns_lock()) held->unlock();
    for (;;) pause();
  }
}

namespace {

// Threads of the engine's own (vector workers, webhook delivery) hold no interpreter state, and
// the module's own unlocked stretches have given it up already: both wait as they are.
void* give_up_interpreter() {
  if (PyGILState_GetThisThreadState() == nullptr || !PyGILState_Check()) return nullptr;
  return PyEval_SaveThread();
}

void take_back_after_wait(void* state) {
  if (state != nullptr) take_back_interpreter(static_cast<PyThreadState*>(state));
}

}  // namespace

void install_wait_hooks() { base::set_wait_hooks({&give_up_interpreter, &take_back_after_wait}); }

std::unique_lock<std::mutex> lock_waiting_freely(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    InterpreterUnlocked unlocked(&lock);
    lock.lock();
  }
  return lock;
}

}  // namespace veltrane::python
