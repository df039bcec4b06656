// The module functions over the sync protocol's primitives, so that a host program computes
// exactly the bytes and digests the sync layer does: jcs_canonicalize, payload_plain_hash and
// merkle_root. The definitions live for the process: the function objects point at them.
#pragma once

#include "python/binding/python.h"

namespace veltrane::python {

extern PyMethodDef jcs_canonicalize_def;
extern PyMethodDef payload_plain_hash_def;
extern PyMethodDef merkle_root_def;

}  // namespace veltrane::python
