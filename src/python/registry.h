// What the module exports, in its fixed order: the module functions, then the classes.
#pragma once

#include <span>

#include "python/binding/class_def.h"
#include "python/binding/python.h"

namespace veltrane::python {

// A module function at its position in __all__.
struct FunctionEntry {
  const char* name;
  PyMethodDef* def;
};

// A class at its registration position.
struct ClassEntry {
  const char* name;
  ClassDef* def;
};

std::span<const FunctionEntry> function_registry();
std::span<const ClassEntry> class_registry();

}  // namespace veltrane::python
