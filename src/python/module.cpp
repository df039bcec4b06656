// The extension module: its definition (multi-phase initialisation, no per-module state, one
// execution step) and the execution step that fills a new module object with the module
// functions and the classes, in registry order, listing each name in __all__.
#include <cstring>
#include <string>

#include "base/exit_fence.h"
#include "python/binding/class_def.h"
#include "python/binding/errors.h"
#include "python/binding/interpreter_lock.h"
#include "python/binding/py_ref.h"
#include "python/binding/python.h"
#include "python/binding/signal_watch.h"
#include "python/registry.h"
#include "python/test_hooks.h"

namespace veltrane::python {
namespace {

// The module's __all__ list, created when the module has none.
PyRef exports_list(PyObject* module) {
  PyRef all(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if (PyList_Check(all.get())) return all;
    if (all.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'None' is not an instance of 'list'");
    } else {
      set_not_instance_error(all.get(), "list");
    }
    return PyRef();
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PyRef();
  PyErr_Clear();
  PyRef created(PyList_New(0));
  if (!created || PyObject_SetAttrString(module, "__all__", created.get()) < 0) return PyRef();
  return created;
}

// Lists `name` in __all__, then sets the module attribute of that name.
bool add_export(PyObject* module, PyObject* name, PyObject* value) {
  PyRef all = exports_list(module);
  if (!all) return false;
  if (PyList_Append(all.get(), name) < 0) Py_FatalError("could not append __name__ to __all__");
  return PyObject_SetAttr(module, name, value) == 0;
}

bool add_module_function(PyObject* module, PyMethodDef* def) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  PyRef function(PyCMethod_New(def, module, module_name.get(), nullptr));
  if (!function) return false;
  PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    set_not_instance_error(name.get(), "str");
    return false;
  }
  return add_export(module, name.get(), function.get());
}

bool register_class(PyObject* module, const ClassEntry& entry) {
  ClassDef& def = *entry.def;
  if (std::strcmp(entry.name, def.name) != 0) {
    PyErr_Format(PyExc_RuntimeError, "class registry position of %s holds class %s", entry.name,
                 def.name);
    return false;
  }
  PyTypeObject* type = def.cell.complete.load(std::memory_order_acquire)
                           ? reinterpret_cast<PyTypeObject*>(def.cell.type.load())
                           : try_class_object(def);
  if (type == nullptr) return false;
  PyRef name(PyUnicode_FromString(def.name));
  if (!name) return false;
  return add_export(module, name.get(), reinterpret_cast<PyObject*>(type));
}

// Adds the functions, then the classes, stopping at the first error; what was added stays.
bool fill_module(PyObject* module) {
  for (const FunctionEntry& entry : function_registry()) {
    if (!add_module_function(module, entry.def)) return false;
  }
  for (const ClassEntry& entry : class_registry()) {
    if (!register_class(module, entry)) return false;
  }
  return add_test_hooks(module);
}

int exec_module_slot(PyObject* module) {
  if (!PyModule_Check(module)) {
    set_not_instance_error(module, "module");
    return -1;
  }
  return guarded([&]() -> int {
    // Before any engine work: the fence's exit handler must run before OpenSSL's clean-up.
    base::install_exit_fence();
    install_wait_hooks();
    if (start_signal_handling() && fill_module(module)) return 0;
    ensure_error_set();
    return -1;
  });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module_slot)},
#if PY_VERSION_HEX >= 0x030C0000
    // Class objects are process-wide, so one interpreter per process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "veltrane_embedded",
    "Veltrane Embedded Commerce - Local-first commerce library",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace veltrane::python

PyMODINIT_FUNC PyInit_veltrane_embedded(void) {
  return PyModuleDef_Init(&veltrane::python::module_def);
}
