#include "python/api/domain_apis.h"

#include "python/binding/frame.h"

namespace veltrane::python {

#define VELTRANE_DOMAIN_API(Name, Doc) \
  constinit ClassDef Name::py_class = module_made_class<Name>(#Name, Doc, {});
#include "python/api/domain_apis.inc"
#undef VELTRANE_DOMAIN_API

constinit ClassDef VectorSearch::py_class = module_made_class<VectorSearch>(
    "VectorSearch",
    "Vector search API for semantic similarity search.\n\nUses OpenAI text-embedding-3-small for "
    "generating embeddings.",
    {});

}  // namespace veltrane::python
