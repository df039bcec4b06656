#include "python/binding/interpreter_lock.h"

#include "base/waiting.h"

namespace veltrane::python {
namespace {

// Threads of the engine's own (vector workers, webhook delivery) hold no interpreter state, and
// the module's own unlocked stretches have given it up already: both wait as they are.
void* give_up_interpreter() {
  if (PyGILState_GetThisThreadState() == nullptr || !PyGILState_Check()) return nullptr;
  return PyEval_SaveThread();
}

void take_back_interpreter(void* state) {
  if (state != nullptr) PyEval_RestoreThread(static_cast<PyThreadState*>(state));
}

}  // namespace

void install_wait_hooks() { base::set_wait_hooks({&give_up_interpreter, &take_back_interpreter}); }

std::unique_lock<std::mutex> lock_waiting_freely(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    InterpreterUnlocked unlocked;
    lock.lock();
  }
  return lock;
}

}  // namespace veltrane::python
