// SyncRuntime: the Python face of one sync runtime (engine, transport and their lock).
#pragma once

#include <memory>

#include "python/binding/class_def.h"
#include "python/binding/python.h"
#include "sync/runtime.h"

namespace veltrane::python {

struct SyncRuntimeHandle {
  std::shared_ptr<sync::SyncRuntime> runtime;
  static ClassDef py_class;
};

// Test builds: makes work inside `runtime`'s lock fail abnormally, which poisons the lock.
// False with TypeError set when `runtime` is no SyncRuntime.
bool poison_sync_runtime_for_tests(PyObject* runtime);

}  // namespace veltrane::python
