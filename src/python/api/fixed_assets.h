// Fixed assets: the register, depreciation schedules and their posting. Placing in service,
// writing off and posting depreciation announce themselves here; disposal announces itself in
// the facade. The domain is optional (feature 29).
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct FixedAssets : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
