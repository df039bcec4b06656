// Currency operations: exchange rates, conversion, the store's currency settings and the
// formatting of an amount with its symbol. Nothing is published.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct CurrencyOperations : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
