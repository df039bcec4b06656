// SyncRuntime: the Python face of one sync runtime (engine, transport and their lock).
#pragma once

#include <memory>

#include "base/fork_generation.h"
#include "python/binding/class_def.h"
#include "python/binding/python.h"
#include "sync/runtime.h"

namespace veltrane::python {

struct SyncRuntimeHandle {
  SyncRuntimeHandle(std::shared_ptr<sync::SyncRuntime> made) : runtime(std::move(made)) {}
  SyncRuntimeHandle(SyncRuntimeHandle&&) = default;
  SyncRuntimeHandle& operator=(SyncRuntimeHandle&&) = default;
  // A forked child's copy is left as it is: its lock and its transfers were the parent's.
  ~SyncRuntimeHandle() {
    if (runtime && inherited_error()) new std::shared_ptr<sync::SyncRuntime>(std::move(runtime));
  }

  std::shared_ptr<sync::SyncRuntime> runtime;
  base::ForkStamp made;
  // Set in a forked child for a runtime made before the fork: its lock may be held for good.
  const char* inherited_error() const {
    if (!made.inherited()) return nullptr;
    return "Fork error: the sync runtime was made before this process forked: make a new "
           "SyncRuntime in this process";
  }
  static ClassDef py_class;
};

// Test builds: makes work inside `runtime`'s lock fail abnormally, which poisons the lock.
// False with TypeError set when `runtime` is no SyncRuntime.
bool poison_sync_runtime_for_tests(PyObject* runtime);

}  // namespace veltrane::python
