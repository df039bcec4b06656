// The operations API classes: custom objects, activity logs, topology snapshots, fraud
// screening and search configurations. Each method makes one call into its domain's storage
// (the custom-object deletes two); only the custom-object writes publish events.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct CustomObjectsApi : StoreRef {
  static ClassDef py_class;
};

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
