// Giving up the interpreter lock while native code waits (on the network, on a lock that another
// thread or process holds). Nothing of Python may be touched meanwhile.
#pragma once

#include <mutex>

#include "python/binding/python.h"

namespace veltrane::python {

// The interpreter lock given up for the life of the object.
class InterpreterUnlocked {
 public:
  InterpreterUnlocked() : state_(PyEval_SaveThread()) {}
  InterpreterUnlocked(const InterpreterUnlocked&) = delete;
  InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;
  ~InterpreterUnlocked() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

// Makes the engine's waits (base::Waiting) give up the interpreter lock when the waiting thread
// holds it. Called once as the module starts.
void install_wait_hooks();

// Takes `mutex`, called with the interpreter lock held. A free mutex is taken at once; a busy one
// is waited for without the interpreter lock, which its holder may need to finish, and the
// interpreter lock is taken back once the mutex is held. So no thread ever waits for the mutex
// while holding the interpreter lock, and a holder that wants the interpreter lock back gets it.
std::unique_lock<std::mutex> lock_waiting_freely(std::mutex& mutex);

}  // namespace veltrane::python
