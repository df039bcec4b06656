// Promotions: promotions, coupon codes and recorded uses, and the pricing of a subtotal against
// the promotions in force. No method publishes an event.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct PromotionsApi : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
