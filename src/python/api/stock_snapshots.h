// StockSnapshots: the Python API class of point-in-time stock records captured from lines
// the caller supplies.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct StockSnapshots : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
