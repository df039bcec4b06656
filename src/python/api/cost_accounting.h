// Cost accounting: per-SKU costs, the moving average that follows receipts and the valuation of
// the stock on hand. Domain failures raise their own text, unprefixed; nothing is published.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct CostAccountingApi : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
