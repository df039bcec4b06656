// Carts: creation, lines, addresses, shipping, payment, tax, checkout and status changes.
// No cart method announces an event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Carts : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
