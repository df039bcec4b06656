// Instances: the interpreter's object header, one borrow flag and one native value.
//
// A class of the module is a native value type V with a static `py_class` (its ClassDef);
// objects of it are PyInstance<V>.
#pragma once

#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "python/binding/borrow.h"
#include "python/binding/class_def.h"
#include "python/binding/python.h"

namespace veltrane::python {

template <class V>
concept NativeClass = requires {
  { V::py_class } -> std::same_as<ClassDef&>;
};

template <class V>
struct PyInstance {
  PyObject_HEAD BorrowFlag borrow;
  V value;
};

template <class V>
PyInstance<V>* instance_of(PyObject* object) {
  return reinterpret_cast<PyInstance<V>*>(object);
}

// The plain deallocation routine: destroys the native value, then frees the object. No Python
// code runs here.
template <class V>
void dealloc_instance(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  PyInstance<V>* instance = instance_of<V>(self);
  instance->value.~V();
  instance->borrow.~BorrowFlag();
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type.
  Py_DECREF(type);
}

// A new object of `type` (the class object of V) holding `value`; nullptr with MemoryError set
// when it cannot be allocated.
template <class V>
PyObject* wrap_instance(PyTypeObject* type, V&& value) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<V>);
  static_assert(alignof(PyInstance<V>) <= alignof(std::max_align_t));
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) return nullptr;
  PyInstance<V>* instance = instance_of<V>(object);
  new (&instance->borrow) BorrowFlag();
  new (&instance->value) V(std::move(value));
  return object;
}

template <NativeClass V>
PyObject* make_instance(V&& value) noexcept {
  return wrap_instance<V>(class_object(V::py_class), std::move(value));
}

template <NativeClass V>
PyObject* make_instance(const V& value) {
  V copy = value;
  return wrap_instance<V>(class_object(V::py_class), std::move(copy));
}

// Whether `object` is an instance of V's class (no class of the module has subclasses).
template <NativeClass V>
bool is_instance(PyObject* object) {
  return PyObject_TypeCheck(object, class_object(V::py_class)) != 0;
}

}  // namespace veltrane::python
