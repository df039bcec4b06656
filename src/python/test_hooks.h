// Probes that the Python tests use to reach native facilities no public class exposes yet.
// They exist only in test builds (VELTRANE_TEST_HOOKS), as the module attribute `_test_hooks`,
// which __all__ does not list.
#pragma once

#include "python/binding/python.h"

namespace veltrane::python {

// Adds `_test_hooks` to the module in test builds; does nothing otherwise.
bool add_test_hooks(PyObject* module);

}  // namespace veltrane::python
