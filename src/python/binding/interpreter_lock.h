// Giving up the interpreter lock while native code waits (on the network, on a lock that a
// thread without the interpreter lock holds). Nothing of Python may be touched meanwhile.
#pragma once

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

}  // namespace veltrane::python
