// Signatures: the parameter lists that docstrings carry in their signature block
// ("get($self, id, limit=None)\n--\n\n..."), read while compiling, and the binding of a call's
// positional and keyword arguments to those parameters with the interpreter's own messages.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "python/binding/fixed_string.h"
#include "python/binding/python.h"

namespace veltrane::python {

// What an omitted parameter stands for. kNative is the "..." default: the native type's own
// empty value (an empty list).
enum class DefaultKind { kRequired, kNone, kFalse, kTrue, kInt, kFloat, kNative };

struct Param {
  std::string_view name;
  DefaultKind default_kind = DefaultKind::kRequired;
  long long int_default = 0;
  double float_default = 0.0;
};

// Who is called, for messages: "CartAddress.__new__()", "Orders.get()", "merkle_root()".
struct Callee {
  std::string_view owner;  // empty for module functions
  std::string_view name;
};

namespace signature_detail {

constexpr std::string_view block_of(std::string_view doc) {
  const auto end = find_in(doc, ")\n--\n\n");
  const auto open = find_in(doc, "(");
  if (end == std::string_view::npos || open == std::string_view::npos || open > end) {
    table_error("docstring without a signature block");
  }
  return doc.substr(0, end + 1);
}

constexpr std::string_view params_text(std::string_view doc) {
  const std::string_view block = block_of(doc);
  const auto open = find_in(block, "(");
  return block.substr(open + 1, block.size() - open - 2);
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr Param parse_param(std::string_view text) {
  Param param;
  const auto eq = find_in(text, "=");
  param.name = text.substr(0, eq);
  if (param.name.empty()) table_error("empty parameter name");
  for (char c : param.name) {
    if (!(is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      table_error("parameter name with a character that Python names do not have");
    }
  }
  if (eq == std::string_view::npos) return param;
  const std::string_view value = text.substr(eq + 1);
  if (value == "None") {
    param.default_kind = DefaultKind::kNone;
  } else if (value == "False") {
    param.default_kind = DefaultKind::kFalse;
  } else if (value == "True") {
    param.default_kind = DefaultKind::kTrue;
  } else if (value == "...") {
    param.default_kind = DefaultKind::kNative;
  } else {
    // A number: -?digits, optionally "." and digits.
    std::size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (negative) ++i;
    long long whole = 0;
    long long fraction = 0;
    long long scale = 1;
    bool point = false;
    bool digits = false;
    for (; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '.' && !point) {
        point = true;
      } else if (is_digit(c)) {
        digits = true;
        if (point) {
          fraction = fraction * 10 + (c - '0');
          scale *= 10;
        } else {
          whole = whole * 10 + (c - '0');
        }
      } else {
        table_error("default value that is not None, True, False, ... or a number");
      }
    }
    if (!digits) table_error("default value without digits");
    if (point) {
      param.default_kind = DefaultKind::kFloat;
      const double magnitude =
          static_cast<double>(whole) + static_cast<double>(fraction) / static_cast<double>(scale);
      param.float_default = negative ? -magnitude : magnitude;
    } else {
      param.default_kind = DefaultKind::kInt;
      param.int_default = negative ? -whole : whole;
    }
  }
  return param;
}

// Calls `each` with the text of every parameter other than "$self".
template <class F>
constexpr void for_each_param(std::string_view doc, F&& each) {
  std::string_view rest = params_text(doc);
  while (!rest.empty()) {
    const auto comma = find_in(rest, ", ");
    const std::string_view item = rest.substr(0, comma);
    if (item != "$self") each(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
}

constexpr std::size_t count_params(std::string_view doc) {
  std::size_t n = 0;
  for_each_param(doc, [&](std::string_view) { ++n; });
  return n;
}

}  // namespace signature_detail

template <std::size_t N>
struct Signature {
  std::string_view name;  // before "("
  bool has_self = false;  // first parameter "$self"
  std::array<Param, N> params{};
  std::size_t required = 0;  // the leading parameters without a default
};

// The signature of a docstring: compile-time errors for a missing block, a malformed
// parameter, a required parameter after one with a default, or a repeated name.
template <FixedString Doc>
consteval auto parse_signature() {
  constexpr std::size_t n = signature_detail::count_params(Doc.view());
  Signature<n> sig;
  const std::string_view block = signature_detail::block_of(Doc.view());
  sig.name = block.substr(0, find_in(block, "("));
  sig.has_self = signature_detail::params_text(Doc.view()).starts_with("$self");
  std::size_t i = 0;
  bool defaults_started = false;
  signature_detail::for_each_param(Doc.view(), [&](std::string_view text) {
    const Param param = signature_detail::parse_param(text);
    for (std::size_t j = 0; j < i; ++j) {
      if (sig.params[j].name == param.name) table_error("repeated parameter name");
    }
    if (param.default_kind == DefaultKind::kRequired) {
      if (defaults_started) table_error("required parameter after a default");
      ++sig.required;
    } else {
      defaults_started = true;
    }
    sig.params[i++] = param;
  });
  return sig;
}

// Binds a vectorcall (positional arguments, then the values of the keyword names) to
// `params`: out[i] receives a borrowed reference, or nullptr for an omitted parameter. On a
// mismatch sets TypeError as the interpreter words it for Python functions and returns false.
bool bind_vector(std::span<const Param> params, std::size_t required, const Callee& callee,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);

// The same for a call given as a tuple and a dictionary (constructors).
bool bind_tuple(std::span<const Param> params, std::size_t required, const Callee& callee,
                PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace veltrane::python
