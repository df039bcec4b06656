// The operations API classes: activity logs, topology snapshots, fraud screening and search
// configurations. Each method makes one call into its domain's storage; none publishes an
// event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct ActivityLogs : StoreRef {
  static ClassDef py_class;
};

struct TopologySnapshots : StoreRef {
  static ClassDef py_class;
};

struct Fraud : StoreRef {
  static ClassDef py_class;
};

struct SearchConfigs : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
