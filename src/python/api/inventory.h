// Inventory: the Python API class of stock items, stock levels, adjustments and reservations.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Inventory : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
