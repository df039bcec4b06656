/*
 * Turns static ClassDef descriptions into heap types with `PyType_FromSpec` and keeps each one in
 * its ClassDef's cell. `build_type` fills a ClassCompanion with the full name and the property and
 * method arrays the new type points into, so the companion has to stay allocated for as long as
 * the type lives. `try_class_object` publishes the first type built through a compare-exchange on
 * the cell, and turns a build failure into a RuntimeError whose cause is the builder's exception.
 * `class_object_slow` treats any failure as fatal.
 */
#include "python/binding/class_def.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "python/binding/errors.h"
#include "python/binding/py_ref.h"

namespace veltrane::python {

// Each vector ends with a null sentinel entry once it is built. Its storage must not move
// afterwards, because the type keeps pointers into it.
struct ClassCompanion {
  std::string full_name;
  std::vector<PyGetSetDef> properties;
  std::vector<PyMethodDef> methods;
};

namespace {

// Finds an entry by name with a linear search, so a getter and a setter of one name end up in one
// `PyGetSetDef`.
PyGetSetDef& property_named(std::vector<PyGetSetDef>& properties, const char* name) {
  for (auto& property : properties) {
    if (std::strcmp(property.name, name) == 0) return property;
  }
  // Only the name pointer is stored, not a copy. A `push_back` here can move earlier entries, so a
  // returned reference is valid only until the next call.
  properties.push_back(PyGetSetDef{name, nullptr, nullptr, nullptr, nullptr});
  return properties.back();
}

PyCFunction as_cfunction(FastCallFunction function) {
  // The interpreter calls through PyCFunction and dispatches on the METH_ flags.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The type builder: nullptr with the interpreter's error set when it refuses the type.
PyObject* build_type(const ClassDef& def, std::unique_ptr<ClassCompanion>& companion) {
  companion = std::make_unique<ClassCompanion>();
  // `PyType_FromSpec` takes the text before the last dot as `__module__`, so these classes report
  // "builtins" as their module.
  companion->full_name = std::string("builtins.") + def.name;

  // Getters and setters of one name make one property; fields first, then computed properties.
  auto& properties = companion->properties;
  // Fields come first. A computed property of the same name replaces a field's getter
  // unconditionally, and its doc when it has one.
  for (const FieldDef& field : def.fields) {
    PyGetSetDef& property = property_named(properties, field.name);
    if (field.get != nullptr) property.get = field.get;
    if (field.set != nullptr) property.set = field.set;
    if (field.doc != nullptr) property.doc = field.doc;
  }
  auto& methods = companion->methods;
  for (const MethodDef& method : def.methods) {
    switch (method.kind) {
      case MethodDef::Kind::kProperty: {
        PyGetSetDef& property = property_named(properties, method.name);
        property.get = method.get;
        if (method.doc != nullptr) property.doc = method.doc;
        break;
      }
      case MethodDef::Kind::kMethod:
        methods.push_back(PyMethodDef{method.name, as_cfunction(method.fast),
                                      METH_FASTCALL | METH_KEYWORDS, method.doc});
        break;
      case MethodDef::Kind::kStaticMethod:
        methods.push_back(PyMethodDef{method.name, as_cfunction(method.fast),
                                      METH_FASTCALL | METH_KEYWORDS | METH_STATIC, method.doc});
        break;
      case MethodDef::Kind::kNoArgsMethod:
        methods.push_back(PyMethodDef{method.name, method.noargs, METH_NOARGS, method.doc});
        break;
    }
  }
  // CPython reads both arrays up to these all-null sentinels; without them it would run past the
  // end.
  properties.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
  methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});

  std::vector<PyType_Slot> slots;
  // A null or empty docstring adds no doc slot, so the class has no `__doc__` text.
  if (def.doc != nullptr && def.doc[0] != '\0') {
    slots.push_back({Py_tp_doc, const_cast<char*>(def.doc)});
  }
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(def.dealloc)});
  slots.push_back({Py_tp_getset, properties.data()});
  slots.push_back({Py_tp_methods, methods.data()});
  if (def.constructor != nullptr) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(def.constructor)});
  }
  if (def.text_form != nullptr) {
    slots.push_back({Py_tp_repr, reinterpret_cast<void*>(def.text_form)});
  }
  slots.push_back({0, nullptr});

  // Default flags only: no subclassing. Without a constructor the class has no __new__ at all.
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  // Without this flag, an instance could still be created through `object`'s default `__new__`.
  if (def.constructor == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  // The spec's name points into the companion, which has to outlive the type; the item size is 0
  // because instances have a fixed size.
  PyType_Spec spec{companion->full_name.c_str(), static_cast<int>(def.basic_size), 0, flags,
                   slots.data()};
  return PyType_FromSpec(&spec);
}

// Replaces the builder's exception by the RuntimeError that names the class.
void report_build_failure(const ClassDef& def) {
  ensure_error_set();
  PyObject* cause = take_current_exception();
  // The RuntimeError is made by calling the exception class with its message, so the result is an
  // instance that a cause can be attached to.
  PyRef error(PyObject_CallFunction(
      PyExc_RuntimeError, "s",
      ("An error occurred while initializing class " + std::string(def.name)).c_str()));
  // When that call fails, the builder's exception is dropped and the error from the failed call
  // stays set.
  if (!error) {
    Py_XDECREF(cause);
    return;
  }
  PyException_SetCause(error.get(), cause);  // steals `cause`
  // Setting the exception instance itself keeps the attached cause as its `__cause__`.
  PyErr_SetObject(PyExc_RuntimeError, error.get());
}

}  // namespace

PyTypeObject* try_class_object(ClassDef& def) {
  ClassObjectCell& cell = def.cell;
  // A non-null value means some earlier call has already published a type, so no build is needed.
  PyObject* stored = cell.type.load(std::memory_order_acquire);
  if (stored == nullptr) {
    std::unique_ptr<ClassCompanion> companion;
    PyObject* built = nullptr;
    try {
      built = build_type(def, companion);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    }
    if (built == nullptr) {
      report_build_failure(def);
      return nullptr;
    }
    PyObject* expected = nullptr;
    // Only one caller can swap null for its type. The winner hands its companion to the cell, and
    // `stored` becomes the published type.
    if (cell.type.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
      cell.companion = companion.release();
      stored = built;
    } else {
      // Another build won. Its twin may outlive this call until the collector takes it, and it
      // points into its companion, which is therefore left allocated.
      (void)companion.release();
      // The losing type is released, and the winner's type, loaded into `expected` by the failed
      // exchange, is returned instead.
      Py_DECREF(built);
      stored = expected;
    }
  }
  // `complete` is set only after the type is in the cell. This is what lets `class_object`'s fast
  // path pair an acquire on `complete` with a relaxed load of `type`.
  cell.complete.store(true, std::memory_order_release);
  return reinterpret_cast<PyTypeObject*>(stored);
}

PyTypeObject* class_object_slow(ClassDef& def) {
  PyTypeObject* type = try_class_object(def);
  if (type != nullptr) return type;
  // The pending RuntimeError goes to the unraisable hook first; `Py_FatalError` then ends the
  // process and never returns.
  PyErr_WriteUnraisable(nullptr);
  const std::string message = std::string("failed to create type object for `") + def.name + "`";
  Py_FatalError(message.c_str());
}

}  // namespace veltrane::python
