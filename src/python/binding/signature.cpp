/*
 * Binds a call's positional and keyword arguments to a parameter list, one slot per parameter, and
 * on a mismatch sets TypeError worded as the interpreter words it. bind_vector and bind_tuple
 * differ only in where the arguments come from. Each one clears out, copies positionals up to the
 * parameter count, places every keyword through place_keyword, then runs finish. A keyword error
 * returns at once, so it is reported before too many positionals or a missing required one.
 */
#include "python/binding/signature.h"

#include <algorithm>
#include <string>

#include "python/binding/py_ref.h"

namespace veltrane::python {
namespace {

// Prefix of every message: the owner and a dot only when the owner is non-empty, then the name and
// "()".
std::string callee_text(const Callee& callee) {
  std::string text;
  if (!callee.owner.empty()) {
    text.append(callee.owner);
    text.push_back('.');
  }
  text.append(callee.name);
  text.append("()");
  return text;
}

void set_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

// Example: 3 params, 1 required, 5 given gives "takes from 1 to 3 positional arguments but 5 were
// given".
void too_many_positional(std::span<const Param> params, std::size_t required, const Callee& callee,
                         Py_ssize_t given) {
  std::string message = callee_text(callee) + " takes ";
  bool plural;
  // Fewer required than parameters means some have defaults, so the message states a range and is
  // always plural.
  if (required < params.size()) {
    plural = true;
    message += "from " + std::to_string(required) + " to " + std::to_string(params.size());
  } else {
    // A method's binding layer keeps the plural for a single parameter; module functions and
    // constructors are worded as the interpreter words its own functions.
    const bool method = !callee.owner.empty() && callee.name != "__new__";
    // __new__ counts as a constructor even with an owner, so a one-parameter constructor reads
    // "takes 1 positional argument".
    plural = method || params.size() != 1;
    message += std::to_string(params.size());
  }
  message += plural ? " positional arguments but " : " positional argument but ";
  message += std::to_string(given);
  message += given == 1 ? " was given" : " were given";
  set_type_error(message);
}

// Counts the gaps first, so the join below can tell which name is last.
void missing_required(std::span<const Param> params, std::size_t required, const Callee& callee,
                      PyObject* const* out) {
  std::string names;
  std::size_t count = 0;
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) ++count;
  }
  std::size_t written = 0;
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] != nullptr) continue;
    if (written > 0) {
      // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'".
      if (count == 2) {
        names += " and ";
      } else if (written + 1 == count) {
        names += ", and ";
      } else {
        names += ", ";
      }
    }
    names += "'";
    names.append(params[i].name);
    names += "'";
    ++written;
  }
  set_type_error(callee_text(callee) + " missing " + std::to_string(count) + " required " +
                 (count == 1 ? "positional argument: " : "positional arguments: ") + names);
}

// Places one keyword argument; false with TypeError set when it cannot be placed.
bool place_keyword(std::span<const Param> params, const Callee& callee, PyObject* key,
                   PyObject* value, PyObject** out) {
  // Tuple-style calls can pass a dict with non-string keys through **, so this is checked before
  // any decoding.
  if (!PyUnicode_Check(key)) {
    set_type_error(callee_text(callee) + " keywords must be strings");
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
  // The decoding failure already set its own exception, which is kept.
  if (utf8 == nullptr) return false;
  const std::string_view name(utf8, static_cast<std::size_t>(size));
  // Linear search by name. A slot already filled by a positional or an earlier keyword is a
  // duplicate, e.g. get(1, id=2) with id first.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].name != name) continue;
    if (out[i] != nullptr) {
      set_type_error(callee_text(callee) + " got multiple values for argument '" +
                     std::string(name) + "'");
      return false;
    }
    out[i] = value;
    return true;
  }
  set_type_error(callee_text(callee) + " got an unexpected keyword argument '" + std::string(name) +
                 "'");
  return false;
}

// The checks after every keyword is placed, in the interpreter's order.
bool finish(std::span<const Param> params, std::size_t required, const Callee& callee,
            Py_ssize_t nargs, PyObject** out) {
  // Excess positionals were never copied, because out holds only params.size() slots; they are
  // reported here.
  if (static_cast<std::size_t>(nargs) > params.size()) {
    too_many_positional(params, required, callee, nargs);
    return false;
  }
  // Only the leading required slots must be filled; the others stay nullptr to mean omitted.
  for (std::size_t i = 0; i < required; ++i) {
    if (out[i] == nullptr) {
      missing_required(params, required, callee, out);
      return false;
    }
  }
  return true;
}

}  // namespace

bool bind_vector(std::span<const Param> params, std::size_t required, const Callee& callee,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  // nullptr marks "not given" for place_keyword and finish, so stale slots must be cleared first.
  for (std::size_t i = 0; i < params.size(); ++i) out[i] = nullptr;
  const Py_ssize_t positional = std::min<Py_ssize_t>(nargs, static_cast<Py_ssize_t>(params.size()));
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In a vectorcall the keyword values follow the nargs positionals, so the kth name's value
      // is args[nargs + k].
      if (!place_keyword(params, callee, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) {
        return false;
      }
    }
  }
  return finish(params, required, callee, nargs, out);
}

bool bind_tuple(std::span<const Param> params, std::size_t required, const Callee& callee,
                PyObject* args, PyObject* kwargs, PyObject** out) {
  for (std::size_t i = 0; i < params.size(); ++i) out[i] = nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  const Py_ssize_t positional = std::min<Py_ssize_t>(nargs, static_cast<Py_ssize_t>(params.size()));
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next yields borrowed references in insertion order, so the first bad key in that
    // order is the one reported.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!place_keyword(params, callee, key, value, out)) return false;
    }
  }
  return finish(params, required, callee, nargs, out);
}

}  // namespace veltrane::python
