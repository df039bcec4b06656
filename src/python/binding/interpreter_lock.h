// Giving up the interpreter lock while native code waits (on the network, on a lock that another
// thread or process holds). Nothing of Python may be touched meanwhile.
#pragma once

#include <mutex>

#include "python/binding/python.h"

namespace veltrane::python {

// Takes back the interpreter lock that `state` gave up. A thread that asks for it once the
// interpreter has begun to shut down never gets it: it stays in this call for good, having let
// go of `held` when given, and the process exits around it.
void take_back_interpreter(PyThreadState* state, std::unique_lock<std::mutex>* held = nullptr);

// The interpreter lock given up for the life of the object. `held`, when given, is let go of by
// a thread that stays in the destructor for good (take_back_interpreter).
class InterpreterUnlocked {
 public:
  explicit InterpreterUnlocked(std::unique_lock<std::mutex>* held = nullptr)
      : state_(PyEval_SaveThread()), held_(held) {}
  InterpreterUnlocked(const InterpreterUnlocked&) = delete;
  InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;
  ~InterpreterUnlocked() { take_back_interpreter(state_, held_); }

 private:
  PyThreadState* state_;
  std::unique_lock<std::mutex>* held_;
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
