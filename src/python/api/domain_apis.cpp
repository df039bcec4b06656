/*
 * Gives each domain listed in domain_apis.inc its Python class definition, with an empty method
 * table.
 */
#include "python/api/domain_apis.h"

#include "python/binding/frame.h"

namespace veltrane::python {

#define VELTRANE_DOMAIN_API(Name, Doc) \
  constinit ClassDef Name::py_class = module_made_class<Name>(#Name, Doc, {});
#include "python/api/domain_apis.inc"
#undef VELTRANE_DOMAIN_API

}  // namespace veltrane::python
