// Domain API classes: each object holds a handle on its store; the methods
// come with their domains.
#pragma once

#include "python/api/store_ref.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

#define VELTRANE_DOMAIN_API(Name, Doc)  \
  struct Name : StoreRef {              \
    static ClassDef py_class;           \
  };
#include "python/api/domain_apis.inc"
#undef VELTRANE_DOMAIN_API

}  // namespace veltrane::python
