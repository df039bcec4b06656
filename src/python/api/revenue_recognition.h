// Revenue recognition: contracts with their performance obligations, recognition schedules and
// the recognition of deferred revenue, which announces what it recognised and, when the
// contract is done, the completed contract. The domain is optional (feature 30).
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct RevenueRecognition : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
