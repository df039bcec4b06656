// Forms: how one native type crosses the boundary. A form is a struct with
//   using Native = T;
//   static PyObject* to_py(const T&);                 the Python value of a native one
//   static bool from_py(PyObject*, T&);               kinds that Python hands in; false with a
//                                                     Python error set when refused
//   static void append_text(std::string&, const T&);  kinds that text forms show
// The forms here are the Python kinds of arguments and input fields; the value forms of
// records (UUID text, decimal text, ...) live in python/values/value_forms.h. DefaultForm<T>
// picks the form of a native type where the type alone decides it.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "python/binding/borrow.h"
#include "python/binding/errors.h"
#include "python/binding/instance.h"
#include "python/binding/py_ref.h"
#include "python/binding/python.h"

namespace veltrane::python {

// The text form of a float: the shortest digits that read back as the value, never with an
// exponent ("100", "0.1", "-0", "NaN", "inf").
void append_float_text(std::string& out, double value);

// Octets that cross the boundary as Python bytes. A type of its own because std::string always
// crosses as str.
struct ByteString {
  std::string octets;
};

namespace form {

// Python's OverflowError for an integer outside the native range.
void set_integer_overflow();
// The interpreter's own OverflowError for an integer that does not fit 64 bits at all.
void set_wide_integer_overflow(PyObject* integer);
// TypeError where a sequence is expected: "Can't extract `str` to `Vec`" for a str,
// "expected a sequence, not '<type>'" for anything else, or, for the arguments of an API method
// (MethodArgumentWording), "'<type>' object is not an instance of 'Sequence'".
void set_not_sequence_error(PyObject* object);
// Whether `object` is a NumPy boolean scalar (accepted as a flag without importing NumPy).
bool is_numpy_bool(PyObject* object);
// A str from UTF-8 text; bytes that are not UTF-8 become U+FFFD, so this fails only for memory.
PyObject* str_from_utf8(const std::string& text);

// str (or a subclass) only; kept as its UTF-8 text.
struct Text {
  using Native = std::string;
  static bool from_py(PyObject* object, std::string& out);
  static PyObject* to_py(const std::string& value) { return str_from_utf8(value); }
  static void append_text(std::string& out, const std::string& value) { out += value; }
};

// Any real number, through the interpreter's float conversion (int, bool, __float__,
// __index__).
struct Float {
  using Native = double;
  static bool from_py(PyObject* object, double& out);
  static PyObject* to_py(double value) { return PyFloat_FromDouble(value); }
  static void append_text(std::string& out, double value) { append_float_text(out, value); }
};

// An integer (int, bool or an object with __index__) within the range of I.
template <class I>
requires std::integral<I> &&(!std::same_as<I, bool>)struct Integer {
  using Native = I;
  static bool from_py(PyObject* object, I& out) {
    PyRef index;
    if (!PyLong_Check(object)) {
      index = PyRef(PyNumber_Index(object));
      if (!index) return false;
      object = index.get();
    }
    if constexpr (std::is_unsigned_v<I> && sizeof(I) == sizeof(unsigned long long)) {
      const unsigned long long value = PyLong_AsUnsignedLongLong(object);
      if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        PyErr_Clear();
        set_integer_overflow();
        return false;
      }
      out = static_cast<I>(value);
    } else {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
      if (value == -1 && overflow == 0 && PyErr_Occurred()) return false;
      if (overflow != 0) {
        set_wide_integer_overflow(object);
        return false;
      }
      if (!in_range(value)) {
        set_integer_overflow();
        return false;
      }
      out = static_cast<I>(value);
    }
    return true;
  }
  static PyObject* to_py(I value) {
    if constexpr (std::is_signed_v<I>) {
      return PyLong_FromLongLong(value);
    } else {
      return PyLong_FromUnsignedLongLong(value);
    }
  }
  static void append_text(std::string& out, I value) { out += std::to_string(value); }

 private:
  static bool in_range(long long value) {
    if constexpr (std::is_signed_v<I>) {
      return value >= std::numeric_limits<I>::min() && value <= std::numeric_limits<I>::max();
    } else {
      return value >= 0 && static_cast<unsigned long long>(value) <= std::numeric_limits<I>::max();
    }
  }
};

// True or False only (and NumPy's boolean scalars); 0 and 1 are refused.
struct Flag {
  using Native = bool;
  static bool from_py(PyObject* object, bool& out);
  static PyObject* to_py(bool value) { return PyBool_FromLong(value ? 1 : 0); }
};

// None for absent, otherwise the inner form.
template <class F>
struct Optional {
  using Native = std::optional<typename F::Native>;
  static bool from_py(PyObject* object, Native& out) requires
      requires(PyObject* o, typename F::Native& v) {
    F::from_py(o, v);
  }
  {
    if (object == Py_None) {
      out.reset();
      return true;
    }
    if (F::from_py(object, out.emplace())) return true;
    out.reset();
    return false;
  }
  static PyObject* to_py(const Native& value) {
    if (!value) Py_RETURN_NONE;
    return F::to_py(*value);
  }
  static PyObject* to_py(Native&& value) requires requires(typename F::Native&& v) {
    F::to_py(std::move(v));
  }
  {
    if (!value) Py_RETURN_NONE;
    return F::to_py(std::move(*value));
  }
};

// A sequence other than str, read item by item into a vector; written as a new list.
template <class F>
struct List {
  using Native = std::vector<typename F::Native>;
  static bool from_py(PyObject* object, Native& out) requires
      requires(PyObject* o, typename F::Native& v) {
    F::from_py(o, v);
  }
  {
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
      set_not_sequence_error(object);
      return false;
    }
    const Py_ssize_t size = PySequence_Size(object);
    if (size < 0) return false;
    Native items;
    items.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(size, 1024)));
    for (Py_ssize_t i = 0; i < size; ++i) {
      // Fetched one at a time: converting an item may run Python code that changes the list.
      PyRef item(PySequence_GetItem(object, i));
      if (!item) return false;
      typename F::Native value{};
      if (!F::from_py(item.get(), value)) return false;
      items.push_back(std::move(value));
    }
    out = std::move(items);
    return true;
  }
  static PyObject* to_py(const Native& values) {
    return build(values.size(), [&](std::size_t i) { return F::to_py(values[i]); });
  }
  static PyObject* to_py(Native&& values) requires requires(typename F::Native&& v) {
    F::to_py(std::move(v));
  }
  {
    return build(values.size(), [&](std::size_t i) { return F::to_py(std::move(values[i])); });
  }

 private:
  template <class Item>
  static PyObject* build(std::size_t size, Item&& item) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(size)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < size; ++i) {
      PyObject* element = item(i);
      if (element == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), element);
    }
    return list.release();
  }
};

// bytes (or a subclass) only: a bytearray, memoryview or str is refused, so a caller cannot
// pass text or a mutable buffer by mistake. Written as bytes.
struct Bytes {
  using Native = ByteString;
  static bool from_py(PyObject* object, ByteString& out);
  static PyObject* to_py(const ByteString& value);
};

// A byte string given as bytes, bytearray or any other sequence of integers from 0 to 255
// (a str is refused as for every sequence). Written as bytes.
struct ByteSequence {
  using Native = std::vector<std::uint8_t>;
  static bool from_py(PyObject* object, std::vector<std::uint8_t>& out);
  static PyObject* to_py(const std::vector<std::uint8_t>& value);
};

// An object of one of the module's classes. Read: an instance check, then a copy of its value
// under a shared borrow. Written: a new object holding a copy.
template <NativeClass V>
struct Object {
  using Native = V;
  static bool from_py(PyObject* object, V& out) {
    if (!is_instance<V>(object)) {
      set_not_instance_error(object, V::py_class.name);
      return false;
    }
    PyInstance<V>* instance = instance_of<V>(object);
    SharedBorrow borrow(instance->borrow);
    if (!borrow) return false;
    out = instance->value;
    return true;
  }
  static PyObject* to_py(const V& value) { return make_instance(value); }
  static PyObject* to_py(V&& value) { return make_instance(std::move(value)); }
};

}  // namespace form

// The form a native type takes unless a table names another one.
template <class T>
struct DefaultFormOf {
  static_assert(sizeof(T) == 0,
                "this native type has no default form; name one in the table (for a Decimal: "
                "form::DecimalFloat or form::DecimalText; for an enum: form::Enum<...>)");
};
template <class T>
using DefaultForm = typename DefaultFormOf<T>::type;

template <>
struct DefaultFormOf<std::string> {
  using type = form::Text;
};
template <>
struct DefaultFormOf<double> {
  using type = form::Float;
};
template <>
struct DefaultFormOf<bool> {
  using type = form::Flag;
};
template <class I>
requires std::integral<I> &&(!std::same_as<I, bool>)struct DefaultFormOf<I> {
  using type = form::Integer<I>;
};
template <class T>
struct DefaultFormOf<std::optional<T>> {
  using type = form::Optional<DefaultForm<T>>;
};
template <class T>
struct DefaultFormOf<std::vector<T>> {
  using type = form::List<DefaultForm<T>>;
};
// Octets are a byte string in Python, not a list of integers.
template <>
struct DefaultFormOf<std::vector<std::uint8_t>> {
  using type = form::ByteSequence;
};
template <>
struct DefaultFormOf<ByteString> {
  using type = form::Bytes;
};
template <NativeClass V>
struct DefaultFormOf<V> {
  using type = form::Object<V>;
};

template <class F>
concept FormFromPython = requires(PyObject* object, typename F::Native& value) {
  { F::from_py(object, value) } -> std::same_as<bool>;
};

template <class F>
concept FormWithText = requires(std::string& out, const typename F::Native& value) {
  F::append_text(out, value);
};

}  // namespace veltrane::python
