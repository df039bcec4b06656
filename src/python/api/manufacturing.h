// The manufacturing, quality and warranty API classes. Each method makes one call into its
// domain's storage (production batches after their feature check); none publishes an event.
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

struct ProductionBatches : StoreRef {
  static ClassDef py_class;
};

struct QualityApi : StoreRef {
  static ClassDef py_class;
};

struct Warranties : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
