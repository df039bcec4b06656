// Erc8004: the Python API class of the ERC-8004 identity, reputation and validation registries.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Erc8004 : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
