// Class descriptions and the cells that hold their class objects.
//
// A class of the module is one static ClassDef: its name, docstring, instance layout, field
// table, methods table and slots. The type builder turns it into a heap type (base object, full
// name "builtins.<name>", no subclassing, no instance dict, no weak references, no cyclic GC);
// the ClassDef's cell keeps that class object for the rest of the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

#include "python/binding/python.h"

namespace veltrane::python {

// One declared field: a property with a getter, and a setter when Python may assign it.
struct FieldDef {
  const char* name = nullptr;
  getter get = nullptr;
  setter set = nullptr;
  const char* doc = nullptr;
  // Converts a constructor argument into the field of a native value under construction;
  // false with a Python error set. Null for fields that no constructor sets.
  bool (*init)(void* value, PyObject* argument) = nullptr;
  // Appends the field's text for a text form (strings as they are, numbers as digits). Null for
  // kinds that text forms do not show.
  void (*append_text)(const void* value, std::string& out) = nullptr;
  // Which of the optional entries above are set, for the checks made while compiling (a
  // function's address is no constant to compare with null in sanitizer builds).
  bool has_set = false;
  bool has_init = false;
  bool has_text = false;
};

// Signature of a METH_FASTCALL | METH_KEYWORDS function.
using FastCallFunction = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames);

// One entry of a methods table.
struct MethodDef {
  enum class Kind {
    kMethod,        // instance method, arguments by position or keyword
    kNoArgsMethod,  // instance method without arguments
    kStaticMethod,  // static method, arguments by position or keyword
    kProperty,      // computed read-only property
  };
  Kind kind = Kind::kMethod;
  const char* name = nullptr;
  const char* doc = nullptr;
  FastCallFunction fast = nullptr;  // kMethod, kStaticMethod
  PyCFunction noargs = nullptr;     // kNoArgsMethod
  getter get = nullptr;             // kProperty
};

// What the type builder makes besides the class object and what must live as long as it:
// the property and method arrays the class object points into, and its full name.
struct ClassCompanion;

// The per-process cell of one class: empty until the class object is first built, then holding
// it (one strong reference, never released) for the rest of the process.
struct ClassObjectCell {
  std::atomic<PyObject*> type{nullptr};
  std::atomic<bool> complete{false};
  ClassCompanion* companion = nullptr;
};

struct ClassDef {
  const char* name = nullptr;
  // Empty for no docstring; a constructor class's docstring begins with its signature block.
  const char* doc = "";
  Py_ssize_t basic_size = 0;
  destructor dealloc = nullptr;
  std::span<const FieldDef> fields;
  std::span<const MethodDef> methods;
  newfunc constructor = nullptr;  // null: the class cannot be instantiated from Python
  reprfunc text_form = nullptr;   // null: the interpreter's default representation
  ClassObjectCell cell;
};

// The class object of `def`, built on first use; nullptr with RuntimeError "An error occurred
// while initializing class <name>" set (its __cause__ the builder's exception) on failure.
PyTypeObject* try_class_object(ClassDef& def);

PyTypeObject* class_object_slow(ClassDef& def);

// The class object of `def`, for code that creates instances. A failure to build it is a
// broken invariant (every class is built at import): the error goes to the unraisable hook and
// the process ends.
inline PyTypeObject* class_object(ClassDef& def) {
  if (def.cell.complete.load(std::memory_order_acquire)) {
    return reinterpret_cast<PyTypeObject*>(def.cell.type.load(std::memory_order_relaxed));
  }
  return class_object_slow(def);
}

}  // namespace veltrane::python
