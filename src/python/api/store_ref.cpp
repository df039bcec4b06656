#include "python/api/store_ref.h"

#include "base/exit_fence.h"
#include "python/binding/interpreter_lock.h"

namespace veltrane::python {

const char* StoreRef::inherited_error() const {
  if (!inner_ || !inner_->opened_before_fork()) return nullptr;
  return "Fork error: the store was opened before this process forked: open the store anew in "
         "this process (Commerce(path))";
}

StoreRef::~StoreRef() {
  // A forked child's copy of a store opened before the fork: its connections, pool, workers
  // and lock belong to the parent and its threads, so it is left as it is, never released.
  if (inner_ && inner_->opened_before_fork()) {
    new std::shared_ptr<embedded::CommerceInner>(std::move(inner_));
    return;
  }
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
