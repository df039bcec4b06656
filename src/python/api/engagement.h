// The engagement API classes: gift cards, store credits, reviews, wishlists, segments, loyalty
// and subscriptions. Each method makes one call into its domain's storage, after the domain's
// feature check (subscriptions have none); none publishes an event.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/enums/enum_text.h"
#include "python/api/store_ref.h"
#include "python/binding/class_def.h"
#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {

struct GiftCards : StoreRef {
  static ClassDef py_class;
};

struct StoreCredits : StoreRef {
  static ClassDef py_class;
};

struct Reviews : StoreRef {
  static ClassDef py_class;
};

struct Wishlists : StoreRef {
  static ClassDef py_class;
};

struct Segments : StoreRef {
  static ClassDef py_class;
};

struct Loyalty : StoreRef {
  static ClassDef py_class;
};

struct Subscriptions : StoreRef {
  static ClassDef py_class;
};

}  // namespace veltrane::python
