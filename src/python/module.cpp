// Module definition of the extension: multi-phase initialisation so that the
// module body runs once per interpreter, never at the bare PyInit call.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

int module_exec(PyObject* /*module*/) { return 0; }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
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

PyMODINIT_FUNC PyInit_veltrane_embedded(void) { return PyModuleDef_Init(&module_def); }
