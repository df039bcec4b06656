// How failures cross into Python: the exception types native code throws for Python's sake,
// errors decided under a lock and raised after it, and the guard every entry point runs in.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "python/binding/python.h"
#include "python/binding/signal_watch.h"

namespace veltrane::python {

// A failure whose text Python sees whole. what() stops at the first NUL, and a message may
// quote a caller's text that holds one, so the text is kept as it is.
class WordedFailure : public std::runtime_error {
 public:
  explicit WordedFailure(std::string text) : std::runtime_error(text), text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// An argument that was given but cannot be read; Python sees ValueError with this text.
class ArgumentError : public WordedFailure {
 public:
  using WordedFailure::WordedFailure;
};

// A failure that a method words entirely itself; Python sees RuntimeError with this text.
class RuntimeFailure : public WordedFailure {
 public:
  using WordedFailure::WordedFailure;
};

// An error decided in native code, raised once no store lock is held any more.
struct PendingError {
  enum class Kind { kValue, kRuntime, kType, kMemory };
  Kind kind = Kind::kRuntime;
  std::string message;
};

// A domain failure reported by its text alone: RuntimeError with the error's text form.
PendingError commerce_error_to_runtime_error(const core::CommerceError& error);

// The exception being handled, as the error to raise. A domain CommerceError becomes
// RuntimeError "Failed to <operation>: <text>", or its text alone when `operation` is empty.
// Must be called inside a catch handler.
PendingError capture_exception(std::string_view operation) noexcept;

// Makes `error` the current Python exception.
void raise(const PendingError& error) noexcept;

// The error value an entry point returns to the interpreter: nullptr or -1.
template <class R>
constexpr R entry_error_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return R(-1);
  }
}

// Runs the body of an entry point called by the interpreter. No C++ exception leaves it: an
// escaping one becomes the current Python exception and the entry's error value is returned.
// A call on the main thread whose waits watched for signals (signal_watch.h) ends the watch here,
// where it holds the interpreter lock and no store mutex: a handler owed runs here, and a call
// whose wait under a store mutex ended for a handler that raised nothing is made again.
template <class F>
auto guarded(F&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  CallSignals signals;
  for (;;) {
    R result = entry_error_value<R>();
    try {
      result = body();
    } catch (...) {
      raise(capture_exception({}));
    }
    if (!signals.watched()) [[likely]] {
      return result;
    }
    const CallSignals::Outcome outcome = signals.settle();
    if (outcome == CallSignals::Outcome::kKeep) return result;
    // A result the caller is not to see: the call is made again, or a handler raised.
    if constexpr (std::is_same_v<R, PyObject*>) Py_XDECREF(result);
    if (outcome == CallSignals::Outcome::kFail) return entry_error_value<R>();
  }
}

// The bare name of a type ("Order" for builtins.Order, "int" for int).
std::string_view short_type_name(PyTypeObject* type);

// TypeError "'<type of object>' object is not an instance of '<expected>'".
void set_not_instance_error(PyObject* object, std::string_view expected);

// Held while the arguments of an API method are converted. A method's binding layer words two
// refusals of its own: None as "'None' is not an instance of '<type>'" and a value that is no
// sequence as "'<type>' object is not an instance of 'Sequence'"; constructors and module
// functions keep the interpreter's wording. Nests, restoring what it found.
class MethodArgumentWording {
 public:
  MethodArgumentWording();
  ~MethodArgumentWording();
  MethodArgumentWording(const MethodArgumentWording&) = delete;
  MethodArgumentWording& operator=(const MethodArgumentWording&) = delete;

 private:
  bool previous_;
};

// Whether a MethodArgumentWording is alive on this thread.
bool method_argument_wording();

// Attaches the note "while processing '<name>'" to the current exception, on interpreters
// that have exception notes; the exception itself is kept.
void add_argument_note(std::string_view name) noexcept;

// Takes the current exception out of the interpreter, normalised and carrying its traceback;
// nullptr when none is set. The caller owns the reference.
PyObject* take_current_exception() noexcept;

// Makes `exception` (an owned reference, which is consumed) the current exception again.
void restore_exception(PyObject* exception) noexcept;

// For a C API call that reported failure: makes sure an exception is set, putting SystemError
// "attempted to fetch exception but none was set" in place of a missing one.
void ensure_error_set() noexcept;

}  // namespace veltrane::python
