/*
 * Turns C++ failures into Python exceptions and moves the interpreter's current exception in and
 * out. capture_exception rethrows the exception being handled and sorts it into a PendingError
 * kind, and raise later turns that into MemoryError, ValueError, TypeError or RuntimeError. A
 * thread-local flag, set and restored by MethodArgumentWording scopes, picks how
 * set_not_instance_error words a refused None. take_current_exception and restore_exception
 * bracket work done while no exception may be pending, as add_argument_note does, with separate
 * paths for interpreters before and from 3.12.
 */
#include "python/binding/errors.h"

#include <exception>
#include <new>
#include <string>

#include "python/binding/py_ref.h"

namespace veltrane::python {

PendingError commerce_error_to_runtime_error(const core::CommerceError& error) {
  return {PendingError::Kind::kRuntime, error.text()};
}

PendingError capture_exception(std::string_view operation) noexcept {
  try {
    try {
      // Rethrows the exception in flight so the handlers below can sort it; with no active
      // exception this calls std::terminate.
      throw;
    } catch (const ArgumentError& e) {
      // The WordedFailure types come before std::exception, which would also catch them, and use
      // text() so embedded NULs survive.
      return {PendingError::Kind::kValue, e.text()};
    } catch (const RuntimeFailure& e) {
      return {PendingError::Kind::kRuntime, e.text()};
    } catch (const core::CommerceError& e) {
      // With operation "place order" and text "out of stock" the message is "Failed to place
      // order: out of stock".
      if (operation.empty()) return commerce_error_to_runtime_error(e);
      std::string message = "Failed to ";
      message.append(operation);
      message.append(": ");
      message.append(e.text());
      return {PendingError::Kind::kRuntime, std::move(message)};
    } catch (const std::bad_alloc&) {
      // The message stays empty because raise uses PyErr_NoMemory for this kind.
      return {PendingError::Kind::kMemory, {}};
    } catch (const std::exception& e) {
      return {PendingError::Kind::kRuntime, e.what()};
    } catch (...) {
      return {PendingError::Kind::kRuntime, "unexpected native failure"};
    }
  } catch (...) {
    // Building the message itself ran out of memory.
    return {PendingError::Kind::kMemory, {}};
  }
}

void raise(const PendingError& error) noexcept {
  // kRuntime keeps this default.
  PyObject* type = PyExc_RuntimeError;
  switch (error.kind) {
    case PendingError::Kind::kMemory:
      PyErr_NoMemory();
      return;
    case PendingError::Kind::kValue:
      type = PyExc_ValueError;
      break;
    case PendingError::Kind::kType:
      type = PyExc_TypeError;
      break;
    case PendingError::Kind::kRuntime:
      break;
  }
  // Invalid UTF-8 becomes U+FFFD. If decoding itself fails, its own error stays set and nothing
  // else is raised.
  PyRef text(PyUnicode_DecodeUTF8(error.message.data(),
                                  static_cast<Py_ssize_t>(error.message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
}

std::string_view short_type_name(PyTypeObject* type) {
  std::string_view name = type->tp_name;
  const auto dot = name.rfind('.');
  // The view points into tp_name, so it lives as long as the type.
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

namespace {
// Per thread, because each thread converts its own arguments; nesting is handled by saving and
// restoring.
thread_local bool in_method_arguments = false;
}  // namespace

MethodArgumentWording::MethodArgumentWording() : previous_(in_method_arguments) {
  in_method_arguments = true;
}

MethodArgumentWording::~MethodArgumentWording() {
  in_method_arguments = previous_;
}

bool method_argument_wording() {
  return in_method_arguments;
}

void set_not_instance_error(PyObject* object, std::string_view expected) {
  std::string message = "'";
  // Outside method arguments None reads "'NoneType' object is not an instance of '...'".
  if (object == Py_None && in_method_arguments) {
    message.append("None' is not an instance of '");
  } else {
    message.append(short_type_name(Py_TYPE(object)));
    message.append("' object is not an instance of '");
  }
  message.append(expected);
  message.push_back('\'');
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

PyObject* take_current_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  // Fetch may give a bare type or a non-instance value; normalising makes value an exception
  // instance.
  PyErr_NormalizeException(&type, &value, &traceback);
  // The traceback is moved onto the instance so that dropping the separate reference loses
  // nothing.
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

void restore_exception(PyObject* exception) noexcept {
  if (exception == nullptr) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  // PyErr_Restore steals all three references: the type is incremented for it, and
  // PyException_GetTraceback already returns a new reference.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
  Py_INCREF(type);
  PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

void add_argument_note(std::string_view name) noexcept {
#if PY_VERSION_HEX >= 0x030B0000
  // The exception is taken out first because add_note is a Python call, which must not run with an
  // exception pending.
  PyObject* exception = take_current_exception();
  if (exception == nullptr) return;
  std::string text = "while processing '";
  text.append(name);
  text.push_back('\'');
  PyRef note(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  // A note that failed to build skips the call and leaves its error for the clear below.
  PyRef result(note ? PyObject_CallMethod(exception, "add_note", "O", note.get()) : nullptr);
  // A note that cannot be attached is not worth losing the argument's own error for.
  if (!result) PyErr_Clear();
  // Hands back the reference taken above, so no reference is left over.
  restore_exception(exception);
#else
  (void)name;
#endif
}

void ensure_error_set() noexcept {
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
}

}  // namespace veltrane::python
