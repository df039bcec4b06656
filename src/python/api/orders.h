// Sales orders: creation, reading, listing and the status changes, with their events.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Orders : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
