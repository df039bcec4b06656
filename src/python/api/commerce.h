// Commerce: the entry object. Constructing it opens one store; its
// properties hand out the domain API objects of that store.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct Commerce : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
