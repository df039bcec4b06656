// The product catalogue: creation with its variants, reading, variant lookup by SKU, listing and
// counting.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Products : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
