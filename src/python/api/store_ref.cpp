#include "python/api/store_ref.h"

#include "base/exit_fence.h"
#include "python/binding/interpreter_lock.h"

namespace veltrane::python {

StoreRef::~StoreRef() {
  // The last holder takes the store down: the pool closes and webhook
  // workers are joined, which may wait on a request in flight. Other Python
  // threads run meanwhile; nothing of the store touches Python, and nothing
  // stops it as the interpreter shuts down: it runs inside the exit fence.
  if (inner_ && inner_.use_count() == 1 && PyGILState_Check()) {
    InterpreterUnlocked unlocked;
    base::ExitFenced fenced;
    inner_.reset();
  }
}

}  // namespace veltrane::python
