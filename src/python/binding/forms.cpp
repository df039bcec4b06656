/*
 * Out-of-line parts of the forms: the TypeError and OverflowError setters shared by the templates,
 * and from_py and to_py for text, floats, flags, bytes and byte sequences. Each from_py returns
 * false with a Python error set and leaves out unchanged when it refuses a value. Each to_py
 * returns a new reference, or nullptr with the interpreter's error set.
 */
#include "python/binding/forms.h"

#include <cstring>
#include <string>
#include <string_view>

namespace veltrane::python::form {

void set_integer_overflow() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
}

void set_wide_integer_overflow(PyObject* integer) {
  // Beyond 64 bits the caller sees what the interpreter's own C conversion says.
  if (PyLong_AsLong(integer) == -1 && PyErr_Occurred()) return;
  set_integer_overflow();
}

void set_not_sequence_error(PyObject* object) {
  // Checked before the method wording, so a str always gets this message.
  if (PyUnicode_Check(object)) {
    // A str is a sequence of characters, never the list a caller meant.
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return;
  }
  if (method_argument_wording()) {
    set_not_instance_error(object, "Sequence");
    return;
  }
  // Passing 5 gives "expected a sequence, not 'int'".
  const std::string_view found = short_type_name(Py_TYPE(object));
  std::string message = "expected a sequence, not '";
  message.append(found);
  message.push_back('\'');
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

bool is_numpy_bool(PyObject* object) {
  const std::string_view name = Py_TYPE(object)->tp_name;
  // Matched by name, so NumPy is never imported. Both names the scalar type may carry are
  // accepted.
  return name == "numpy.bool_" || name == "numpy.bool";
}

PyObject* str_from_utf8(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

bool Text::from_py(PyObject* object, std::string& out) {
  if (!PyUnicode_Check(object)) {
    set_not_instance_error(object, "str");
    return false;
  }
  Py_ssize_t size = 0;
  // Fails with an error set for text the codec refuses, such as lone surrogates. The size keeps
  // embedded NULs.
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

bool Float::from_py(PyObject* object, double& out) {
  // Exact floats are read directly; subclasses and other numbers go through the interpreter, which
  // may call __float__.
  if (PyFloat_CheckExact(object)) {
    out = PyFloat_AS_DOUBLE(object);
    return true;
  }
  const double value = PyFloat_AsDouble(object);
  // -1.0 is a valid value, so only a pending error marks failure.
  if (value == -1.0 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

bool Flag::from_py(PyObject* object, bool& out) {
  // Identity with the two singletons, so 0, 1 and other ints are refused.
  if (object == Py_True || object == Py_False) {
    out = object == Py_True;
    return true;
  }
  if (is_numpy_bool(object)) {
    // -1 means the truth test raised.
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return false;
    out = truth == 1;
    return true;
  }
  set_not_instance_error(object, "bool");
  return false;
}

bool Bytes::from_py(PyObject* object, ByteString& out) {
  if (!PyBytes_Check(object)) {
    set_not_instance_error(object, "bytes");
    return false;
  }
  out.octets.assign(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
  return true;
}

PyObject* Bytes::to_py(const ByteString& value) {
  return PyBytes_FromStringAndSize(value.octets.data(),
                                   static_cast<Py_ssize_t>(value.octets.size()));
}

bool ByteSequence::from_py(PyObject* object, std::vector<std::uint8_t>& out) {
  // The buffers are copied whole; everything else goes item by item.
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_Check(object)) {
    data = PyBytes_AS_STRING(object);
    size = PyBytes_GET_SIZE(object);
  } else if (PyByteArray_Check(object)) {
    data = PyByteArray_AS_STRING(object);
    size = PyByteArray_GET_SIZE(object);
  } else {
    // A str is refused here with the sequence message, and items outside 0 to 255 raise
    // OverflowError.
    return List<Integer<std::uint8_t>>::from_py(object, out);
  }
  out.resize(static_cast<std::size_t>(size));
  // Skipped when empty because an empty vector's data() may be null, and memcpy needs valid
  // pointers even for zero bytes.
  if (size > 0) std::memcpy(out.data(), data, static_cast<std::size_t>(size));
  return true;
}

PyObject* ByteSequence::to_py(const std::vector<std::uint8_t>& value) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(value.data()),
                                   static_cast<Py_ssize_t>(value.size()));
}

}  // namespace veltrane::python::form
