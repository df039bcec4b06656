#include "python/api/store_ref.h"

#include "python/binding/interpreter_lock.h"

namespace veltrane::python {

StoreRef::~StoreRef() {
  // The last holder takes the store down: the pool closes and webhook
  // workers are joined, which may wait on a request in flight. Other Python
  // threads run meanwhile; nothing of the store touches Python.
  if (inner_ && inner_.use_count() == 1 && PyGILState_Check()) {
    InterpreterUnlocked unlocked;
    inner_.reset();
  }
}

}  // namespace veltrane::python
