// Customers: creation with its field checks, reading by id or e-mail, listing and counting.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Customers : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
