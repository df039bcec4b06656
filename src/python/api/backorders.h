// BackorderApi: the Python API class of backorders, their fulfilment, cancellation and summary.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct BackorderApi : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
