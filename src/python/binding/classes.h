// Table-driven classes. A class is its native value type V (with `static ClassDef py_class`),
// one static field table, and one line that makes its ClassDef:
//
//   struct CartAddress { std::string first_name; ...; static ClassDef py_class; };
//   constexpr FieldDef kCartAddressFields[] = {
//       field<&CartAddress::first_name>("first_name"), ...};
//   constinit ClassDef CartAddress::py_class =
//       input_class<CartAddress, "CartAddress(first_name, ...)\n--\n\nCart address data.",
//                   kCartAddressFields>(
//           &text_form<CartAddress, kCartAddressFields, "CartAddress(name='{} {}', city='{}')",
//                      "first_name", "last_name", "city">);
//
// A field's form is its member type's default form unless the entry names one
// (field<&Order::total_amount, form::DecimalFloat>("total_amount")).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "python/binding/borrow.h"
#include "python/binding/class_def.h"
#include "python/binding/errors.h"
#include "python/binding/fixed_string.h"
#include "python/binding/forms.h"
#include "python/binding/instance.h"
#include "python/binding/py_ref.h"
#include "python/binding/signature.h"

namespace veltrane::python {

template <auto Member>
struct MemberOf;
template <class V, class T, T V::*Member>
struct MemberOf<Member> {
  using Class = V;
  using Type = T;
};

namespace fields_detail {

template <auto Member, class Form>
PyObject* get_field(PyObject* self, void*) noexcept {
  using V = typename MemberOf<Member>::Class;
  return guarded([&]() -> PyObject* {
    PyInstance<V>* instance = instance_of<V>(self);
    SharedBorrow borrow(instance->borrow);
    if (!borrow) return nullptr;
    return Form::to_py(instance->value.*Member);
  });
}

template <auto Member, class Form>
int set_field(PyObject* self, PyObject* value, void*) noexcept {
  using V = typename MemberOf<Member>::Class;
  using T = typename MemberOf<Member>::Type;
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "property has no deleter");
    return -1;
  }
  return guarded([&]() -> int {
    // Converted first: the conversion may run Python code, which must not see a borrow held.
    T converted{};
    if (!Form::from_py(value, converted)) return -1;
    PyInstance<V>* instance = instance_of<V>(self);
    ExclusiveBorrow borrow(instance->borrow);
    if (!borrow) return -1;
    // The previous value is destroyed here, under the borrow.
    [[maybe_unused]] T previous = std::exchange(instance->value.*Member, std::move(converted));
    return 0;
  });
}

template <auto Member, class Form>
bool init_field(void* value, PyObject* argument) {
  using V = typename MemberOf<Member>::Class;
  return Form::from_py(argument, static_cast<V*>(value)->*Member);
}

template <auto Member, class Form>
void append_field_text(const void* value, std::string& out) {
  using V = typename MemberOf<Member>::Class;
  Form::append_text(out, static_cast<const V*>(value)->*Member);
}

template <auto Member, class Form>
consteval FieldDef make_field(const char* name, const char* doc, bool settable) {
  using T = typename MemberOf<Member>::Type;
  static_assert(std::is_same_v<typename Form::Native, T>,
                "the form's native type is not the member's type");
  FieldDef def;
  def.name = name;
  def.doc = doc;
  def.get = &get_field<Member, Form>;
  if constexpr (FormFromPython<Form>) {
    def.init = &init_field<Member, Form>;
    def.has_init = true;
    if (settable) {
      def.set = &set_field<Member, Form>;
      def.has_set = true;
    }
  } else {
    if (settable) table_error("a settable field needs a form that reads Python values");
  }
  if constexpr (FormWithText<Form>) {
    def.append_text = &append_field_text<Member, Form>;
    def.has_text = true;
  }
  return def;
}

constexpr bool same_text(const char* a, std::string_view b) {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || a[i] != b[i]) return false;
  }
  return i == b.size();
}

template <std::size_t N>
constexpr std::size_t field_index(const FieldDef (&fields)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (same_text(fields[i].name, name)) return i;
  }
  table_error("no field of that name in the table");
  return N;
}

}  // namespace fields_detail

// A read-only field.
template <auto Member, class Form = DefaultForm<typename MemberOf<Member>::Type>>
consteval FieldDef field(const char* name, const char* doc = nullptr) {
  return fields_detail::make_field<Member, Form>(name, doc, false);
}

// A field that Python may assign (input classes).
template <auto Member, class Form = DefaultForm<typename MemberOf<Member>::Type>>
consteval FieldDef settable_field(const char* name, const char* doc = nullptr) {
  return fields_detail::make_field<Member, Form>(name, doc, true);
}

// The text form of a class: each "{}" of the template is replaced, in order, by the text of the
// named field (texts as they are, numbers as digits). Checked while compiling.
template <NativeClass V, const auto& Fields, FixedString Template, FixedString... Names>
PyObject* text_form(PyObject* self) noexcept {
  static constexpr auto kPlan = [] {
    struct Plan {
      std::array<std::string_view, sizeof...(Names) + 1> pieces{};
      std::array<std::size_t, sizeof...(Names)> fields{};
    } plan;
    std::string_view rest = Template.view();
    for (std::size_t i = 0; i < sizeof...(Names); ++i) {
      const auto hole = find_in(rest, "{}");
      if (hole == std::string_view::npos) table_error("fewer {} than field names");
      plan.pieces[i] = rest.substr(0, hole);
      rest.remove_prefix(hole + 2);
    }
    if (find_in(rest, "{}") != std::string_view::npos) table_error("more {} than names");
    plan.pieces[sizeof...(Names)] = rest;
    std::size_t i = 0;
    ((plan.fields[i++] = fields_detail::field_index(Fields, Names.view())), ...);
    for (std::size_t index : plan.fields) {
      if (!Fields[index].has_text) table_error("field without a text");
    }
    return plan;
  }();
  return guarded([&]() -> PyObject* {
    PyInstance<V>* instance = instance_of<V>(self);
    SharedBorrow borrow(instance->borrow);
    if (!borrow) return nullptr;
    std::string text(kPlan.pieces[0]);
    for (std::size_t i = 0; i < kPlan.fields.size(); ++i) {
      Fields[kPlan.fields[i]].append_text(&instance->value, text);
      text.append(kPlan.pieces[i + 1]);
    }
    return form::str_from_utf8(text);
  });
}

// Calls `convert` with the given argument, or with the parameter's default when it was
// omitted; a "..." default leaves the native value as constructed.
template <class Convert>
bool convert_with_default(const Param& param, PyObject* given, Convert&& convert) {
  if (given != nullptr) return convert(given);
  switch (param.default_kind) {
    case DefaultKind::kNone:
      return convert(Py_None);
    case DefaultKind::kFalse:
      return convert(Py_False);
    case DefaultKind::kTrue:
      return convert(Py_True);
    case DefaultKind::kInt: {
      PyRef value(PyLong_FromLongLong(param.int_default));
      return value && convert(value.get());
    }
    case DefaultKind::kFloat: {
      PyRef value(PyFloat_FromDouble(param.float_default));
      return value && convert(value.get());
    }
    case DefaultKind::kNative:
    case DefaultKind::kRequired:  // binding has refused the call already
      return true;
  }
  return true;
}

namespace fields_detail {

// The constructor of an input class: binds the arguments to the signature of its docstring,
// converts them in parameter order into the fields of the same names, and stores them as given.
template <NativeClass V, FixedString Doc, const auto& Fields>
PyObject* construct_from_fields(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr auto kSignature = parse_signature<Doc>();
  constexpr std::size_t n = kSignature.params.size();
  static constexpr auto kFieldOf = [] {
    std::array<std::size_t, n> index{};
    for (std::size_t i = 0; i < n; ++i) {
      index[i] = field_index(Fields, kSignature.params[i].name);
      if (!Fields[index[i]].has_init) table_error("constructor parameter of a write-only form");
    }
    return index;
  }();
  return guarded([&]() -> PyObject* {
    PyObject* bound[n == 0 ? 1 : n];
    const Callee callee{short_type_name(type), "__new__"};
    if (!bind_tuple(kSignature.params, kSignature.required, callee, args, kwargs, bound)) {
      return nullptr;
    }
    V value{};
    for (std::size_t i = 0; i < n; ++i) {
      const FieldDef& field = Fields[kFieldOf[i]];
      const bool converted =
          convert_with_default(kSignature.params[i], bound[i],
                               [&](PyObject* argument) { return field.init(&value, argument); });
      if (!converted) {
        add_argument_note(kSignature.params[i].name);
        return nullptr;
      }
    }
    return wrap_instance<V>(type, std::move(value));
  });
}

template <FixedString Doc>
consteval auto signature_name() {
  FixedString<sizeof(Doc.data)> name(Doc.data);
  const std::string_view text = parse_signature<Doc>().name;
  for (std::size_t i = 0; i < sizeof(Doc.data); ++i)
    name.data[i] = i < text.size() ? text[i] : '\0';
  return name;
}

template <FixedString Doc>
inline constexpr auto kSignatureName = signature_name<Doc>();

template <std::size_t N>
consteval bool has_setters(const FieldDef (&fields)[N]) {
  for (const FieldDef& f : fields) {
    if (f.has_set) return true;
  }
  return false;
}

}  // namespace fields_detail

// A record class: read-only fields, no constructor; `text` is its text form or null.
template <NativeClass V, const auto& Fields>
constexpr ClassDef record_class(const char* name, const char* doc = "", reprfunc text = nullptr) {
  if (fields_detail::has_setters(Fields)) table_error("a record class has no setters");
  return ClassDef{name, doc, sizeof(PyInstance<V>), &dealloc_instance<V>, Fields, {}, nullptr,
                  text, {}};
}

// An input class: named by its docstring's signature, constructed from its fields.
template <NativeClass V, FixedString Doc, const auto& Fields>
constexpr ClassDef input_class(reprfunc text = nullptr) {
  return ClassDef{fields_detail::kSignatureName<Doc>.c_str(),
                  Doc.c_str(),
                  sizeof(PyInstance<V>),
                  &dealloc_instance<V>,
                  Fields,
                  {},
                  &fields_detail::construct_from_fields<V, Doc, Fields>,
                  text,
                  {}};
}

}  // namespace veltrane::python
