// The call frame: how a native function with typed parameters becomes a Python callable.
//
// An API method is one line in its class's methods table:
//   api_method<&get_customer, "get($self, id)\n--\n\nGet a customer by ID.", "get customer">()
// where `get_customer` is `std::optional<Customer> get_customer(const Customers& api,
// std::string id)`. Every call then runs the same steps: bind the arguments to the parameters
// of the docstring's signature; take a shared borrow of the API object; convert the arguments,
// in order, into the parameter types (each a kind Python hands in; a failure keeps its
// exception and gets the note "while processing '<name>'"); lock the store mutex that the API
// value names; run the function (it parses identifiers, decimals and enums and does its domain
// work, all without Python); unlock; turn the result into Python objects; release the borrow.
// Failures thrown by the function become, after the unlock, ValueError (ArgumentError),
// RuntimeError "Failed to <words>: <text>" (a domain CommerceError; its text alone when the
// words are empty), RuntimeError (RuntimeFailure) or MemoryError.
//
// Static methods, module functions and constructors run the same frame without the borrow and
// the lock; unlocked_method runs it with the borrow and without the lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "python/binding/borrow.h"
#include "python/binding/class_def.h"
#include "python/binding/classes.h"
#include "python/binding/errors.h"
#include "python/binding/fixed_string.h"
#include "python/binding/forms.h"
#include "python/binding/instance.h"
#include "python/binding/interpreter_lock.h"
#include "python/binding/shared_state.h"
#include "python/binding/signature.h"

namespace veltrane::python {

template <class F>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};
template <class R, class... A>
struct FunctionTraits<R (*)(A...) noexcept> : FunctionTraits<R (*)(A...)> {};

namespace frame_detail {

template <class T>
bool convert_argument(const Param& param, PyObject* given, T& out) {
  using Form = DefaultForm<T>;
  static_assert(FormFromPython<Form>, "a parameter must be of a kind that Python hands in");
  const bool converted = convert_with_default(
      param, given, [&](PyObject* argument) { return Form::from_py(argument, out); });
  if (!converted) add_argument_note(param.name);
  return converted;
}

template <class Tuple, std::size_t... I>
bool convert_arguments([[maybe_unused]] std::span<const Param> params,
                       [[maybe_unused]] PyObject* const* bound, [[maybe_unused]] Tuple& out,
                       std::index_sequence<I...>) {
  return (convert_argument(params[I], bound[I], std::get<I>(out)) && ...);
}

template <class Tuple>
struct Decayed;
template <class... T>
struct Decayed<std::tuple<T...>> {
  using type = std::tuple<std::remove_cvref_t<T>...>;
};

// The parameters that come from Python: all of them, or all but the leading API value.
template <class Params, std::size_t Skip>
struct PythonParamsOf {
  using type = Params;
};
template <class First, class... Rest>
struct PythonParamsOf<std::tuple<First, Rest...>, 1> {
  using type = std::tuple<Rest...>;
};

// What the native work gave: its result, or the error to raise once unlocked.
template <class R>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
  PendingError error;
};

template <FixedString Words, class R, class Body>
Outcome<R> run(Body&& body) noexcept {
  Outcome<R> outcome;
  try {
    if constexpr (std::is_void_v<R>) {
      body();
      outcome.value.emplace();
    } else {
      outcome.value.emplace(body());
    }
  } catch (...) {
    outcome.error = capture_exception(Words.view());
  }
  return outcome;
}

template <class R>
Outcome<R> poisoned_lock() {
  Outcome<R> outcome;
  outcome.error = {PendingError::Kind::kRuntime,
                   "Lock error: poisoned lock: another task failed inside"};
  return outcome;
}

// A call refused with a text of its own (a store a forked child inherited).
template <class R>
Outcome<R> refused_call(const char* text) {
  Outcome<R> outcome;
  outcome.error = {PendingError::Kind::kRuntime, text};
  return outcome;
}

template <class R>
PyObject* to_python(Outcome<R>&& outcome) {
  if (!outcome.value) {
    raise(outcome.error);
    return nullptr;
  }
  if constexpr (std::is_void_v<R>) {
    Py_RETURN_NONE;
  } else {
    return DefaultForm<std::remove_cvref_t<R>>::to_py(std::move(*outcome.value));
  }
}

// A frame over native function Fn whose parameters, after `Skip` leading ones supplied by the
// frame itself (the API value), come from Python.
template <auto Fn, FixedString Doc, FixedString Words, std::size_t Skip>
struct Frame {
  using Traits = FunctionTraits<decltype(Fn)>;
  using Result = typename Traits::Result;
  static constexpr auto kSignature = parse_signature<Doc>();
  static constexpr std::size_t kArity = kSignature.params.size();
  static_assert(std::tuple_size_v<typename Traits::Params> == kArity + Skip,
                "the docstring's signature and the native function differ in parameters");

  using Native =
      typename Decayed<typename PythonParamsOf<typename Traits::Params, Skip>::type>::type;

  static bool bind(const Callee& callee, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** bound) {
    return bind_vector(kSignature.params, kSignature.required, callee, args, nargs, kwnames, bound);
  }

  static bool convert(PyObject* const* bound, Native& native) {
    if constexpr (Skip == 1) {
      MethodArgumentWording wording;
      return convert_arguments(kSignature.params, bound, native,
                               std::make_index_sequence<kArity>());
    } else {
      return convert_arguments(kSignature.params, bound, native,
                               std::make_index_sequence<kArity>());
    }
  }

  template <class... Leading>
  static Outcome<Result> invoke(Native& native, Leading&... leading) noexcept {
    return run<Words, Result>([&]() -> Result {
      return std::apply([&](auto&... arg) -> Result { return Fn(leading..., std::move(arg)...); },
                        native);
    });
  }
};

// An instance method: the object's native value is the function's first parameter. With
// `Locked` the function runs under the mutex that value names (StoreBound).
template <auto Fn, FixedString Doc, FixedString Words, bool Locked>
struct InstanceMethod {
  using F = Frame<Fn, Doc, Words, 1>;
  using Self = std::remove_cvref_t<std::tuple_element_t<0, typename F::Traits::Params>>;
  static_assert(NativeClass<Self>, "the first parameter is the object's native value");
  static_assert(!Locked || StoreBound<Self>, "the object's native value names its store mutex");
  static_assert(F::kSignature.has_self, "an instance method's signature begins with $self");

  static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
      PyObject* bound[F::kArity == 0 ? 1 : F::kArity];
      const Callee callee{short_type_name(Py_TYPE(self)), F::kSignature.name};
      if (!F::bind(callee, args, nargs, kwnames, bound)) return nullptr;
      return run_bound(self, bound);
    });
  }

  static PyObject* call_noargs(PyObject* self, PyObject*) noexcept {
    return guarded([&]() -> PyObject* { return run_bound(self, nullptr); });
  }

  static PyObject* run_bound(PyObject* self, PyObject* const* bound) {
    PyInstance<Self>* instance = instance_of<Self>(self);
    SharedBorrow borrow(instance->borrow);
    if (!borrow) return nullptr;
    if constexpr (ForkAware<Self>) {
      // Before its mutex, which a thread the child does not have may hold for good.
      if (const char* refused = instance->value.inherited_error()) {
        return to_python(refused_call<typename F::Result>(refused));
      }
    }
    typename F::Native native{};
    if (!F::convert(bound, native)) return nullptr;
    if constexpr (Locked) {
      // Only native values from here to the unlock: no Python code runs under the mutex.
      auto outcome = [&] {
        std::optional<StoreLock> lock;
        // A wait for the mutex that a signal ended fails as the call's other waits do.
        auto taken = run<Words, void>(
            [&] { lock.emplace(lock_waiting_freely(instance->value.mutex())); });
        if (!taken.value) return Outcome<typename F::Result>{std::nullopt, std::move(taken.error)};
        if constexpr (PoisonableLock<Self>) {
          if (instance->value.lock_poisoned()) return poisoned_lock<typename F::Result>();
        }
        return F::invoke(native, std::as_const(instance->value));
      }();
      return to_python(std::move(outcome));
    } else {
      return to_python(F::invoke(native, std::as_const(instance->value)));
    }
  }

  static consteval MethodDef def() {
    MethodDef method;
    method.name = fields_detail::kSignatureName<Doc>.c_str();
    method.doc = Doc.c_str();
    if constexpr (F::kArity == 0) {
      method.kind = MethodDef::Kind::kNoArgsMethod;
      method.noargs = &call_noargs;
    } else {
      method.kind = MethodDef::Kind::kMethod;
      method.fast = &call;
    }
    return method;
  }
};

template <auto Fn, FixedString Doc, FixedString Words>
struct FreeFunction {
  using F = Frame<Fn, Doc, Words, 0>;
  static_assert(!F::kSignature.has_self, "a static method or function has no $self");

  static PyObject* call(std::string_view owner, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    PyObject* bound[F::kArity == 0 ? 1 : F::kArity];
    if (!F::bind(Callee{owner, F::kSignature.name}, args, nargs, kwnames, bound)) return nullptr;
    typename F::Native native{};
    if (!F::convert(bound, native)) return nullptr;
    return to_python(F::invoke(native));
  }
};

template <NativeClass Owner, auto Fn, FixedString Doc, FixedString Words>
PyObject* call_static(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    return FreeFunction<Fn, Doc, Words>::call(Owner::py_class.name, args, nargs, kwnames);
  });
}

template <auto Fn, FixedString Doc, FixedString Words>
PyObject* call_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
  return guarded(
      [&]() -> PyObject* { return FreeFunction<Fn, Doc, Words>::call({}, args, nargs, kwnames); });
}

template <NativeClass V, auto Fn, FixedString Doc, FixedString Words>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  using F = Frame<Fn, Doc, Words, 0>;
  static_assert(std::is_same_v<typename F::Result, V>, "a constructor returns the native value");
  return guarded([&]() -> PyObject* {
    PyObject* bound[F::kArity == 0 ? 1 : F::kArity];
    const Callee callee{short_type_name(type), "__new__"};
    if (!bind_tuple(F::kSignature.params, F::kSignature.required, callee, args, kwargs, bound)) {
      return nullptr;
    }
    typename F::Native native{};
    if (!F::convert(bound, native)) return nullptr;
    auto outcome = F::invoke(native);
    if (!outcome.value) {
      raise(outcome.error);
      return nullptr;
    }
    return wrap_instance<V>(type, std::move(*outcome.value));
  });
}

template <auto Fn>
PyObject* get_computed(PyObject* self, void*) noexcept {
  using Params = typename FunctionTraits<decltype(Fn)>::Params;
  using V = std::remove_cvref_t<std::tuple_element_t<0, Params>>;
  using R = typename FunctionTraits<decltype(Fn)>::Result;
  return guarded([&]() -> PyObject* {
    PyInstance<V>* instance = instance_of<V>(self);
    SharedBorrow borrow(instance->borrow);
    if (!borrow) return nullptr;
    if constexpr (ForkAware<V>) {
      if (const char* refused = instance->value.inherited_error()) {
        raise(PendingError{PendingError::Kind::kRuntime, refused});
        return nullptr;
      }
    }
    return DefaultForm<std::remove_cvref_t<R>>::to_py(Fn(std::as_const(instance->value)));
  });
}

}  // namespace frame_detail

// An instance method of an API class, run under the store mutex. `Words` complete
// "Failed to <words>: <text>" for a domain failure; empty words raise the text alone.
template <auto Fn, FixedString Doc, FixedString Words = "">
consteval MethodDef api_method() {
  return frame_detail::InstanceMethod<Fn, Doc, Words, true>::def();
}

// An instance method that takes no store lock (Commerce.vector); otherwise as api_method.
template <auto Fn, FixedString Doc, FixedString Words = "">
consteval MethodDef unlocked_method() {
  return frame_detail::InstanceMethod<Fn, Doc, Words, false>::def();
}

// A static method of class Owner; no store, no borrow.
template <NativeClass Owner, auto Fn, FixedString Doc, FixedString Words = "">
consteval MethodDef static_method() {
  MethodDef def;
  def.kind = MethodDef::Kind::kStaticMethod;
  def.name = fields_detail::kSignatureName<Doc>.c_str();
  def.doc = Doc.c_str();
  def.fast = &frame_detail::call_static<Owner, Fn, Doc, Words>;
  return def;
}

// A read-only property computed from the native value (Fn takes `const V&`); no store lock.
template <auto Fn>
consteval MethodDef computed_property(const char* name, const char* doc = nullptr) {
  MethodDef def;
  def.kind = MethodDef::Kind::kProperty;
  def.name = name;
  def.doc = doc;
  def.get = &frame_detail::get_computed<Fn>;
  return def;
}

// A module-level function. The definition must live as long as the process: the function
// objects made from it point at it.
template <auto Fn, FixedString Doc, FixedString Words = "">
PyMethodDef module_function() {
  using Fast = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
  const Fast fast = &frame_detail::call_function<Fn, Doc, Words>;
  return PyMethodDef{fields_detail::kSignatureName<Doc>.c_str(),
                     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fast)),
                     METH_FASTCALL | METH_KEYWORDS, Doc.c_str()};
}

// A class whose constructor is native function Fn (returning the native value V) with the
// signature of Doc, and whose other members are the given tables.
template <NativeClass V, auto Fn, FixedString Doc, FixedString Words = "">
constexpr ClassDef constructed_class(std::span<const FieldDef> fields,
                                     std::span<const MethodDef> methods, reprfunc text = nullptr) {
  return ClassDef{fields_detail::kSignatureName<Doc>.c_str(),
                  Doc.c_str(),
                  sizeof(PyInstance<V>),
                  &dealloc_instance<V>,
                  fields,
                  methods,
                  &frame_detail::construct<V, Fn, Doc, Words>,
                  text,
                  {}};
}

// A class without a constructor: its objects are made only by the module (API classes).
template <NativeClass V>
constexpr ClassDef module_made_class(const char* name, const char* doc,
                                     std::span<const MethodDef> methods,
                                     std::span<const FieldDef> fields = {}) {
  return ClassDef{
      name,    doc, sizeof(PyInstance<V>), &dealloc_instance<V>, fields, methods, nullptr,
      nullptr, {}};
}

}  // namespace veltrane::python
