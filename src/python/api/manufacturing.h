// The manufacturing API classes: bills of materials and work orders. Each method makes one
// call into its domain's storage; none publishes an event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct BomApi : StoreRef {
  static ClassDef py_class;
};

struct WorkOrders : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
