#include "python/api/store_ref.h"

#include "python/binding/python.h"

namespace veltrane::python {

StoreRef::~StoreRef() {
  // The last holder takes the store down: the pool closes and webhook
  // workers are joined, which may wait on a request in flight. Other Python
  // threads run meanwhile; nothing of the store touches Python.
  if (inner_ && inner_.use_count() == 1 && PyGILState_Check()) {
    Py_BEGIN_ALLOW_THREADS
    inner_.reset();
    Py_END_ALLOW_THREADS
  }
}

}  // namespace veltrane::python
