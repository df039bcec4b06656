// The value forms of record attributes that need more than a Python kind: identifiers,
// times, dates, exact decimals (as floats or as text), JSON, currency codes and enums in their
// styles. Record tables name the form where the member type leaves a choice:
//   field<&Order::total_amount, form::DecimalFloat>("total_amount")
//   field<&Backorder::status, form::Enum<core::BackorderStatus, EnumStyle::kName>>("status")
// Identifiers, times, dates and JSON values take their form from their type.
#pragma once

#include <string>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "python/binding/forms.h"
#include "python/binding/python.h"

namespace veltrane::python {

// The float form of an exact decimal (19.98999999999999843680598132 reads 19.99).
double decimal_to_py_float(const base::Decimal& value);

// Compact JSON with object members in ascending byte order of their keys; "null" for a value
// that cannot be written.
std::string json_value_to_string(const base::json::Value& value);

namespace form {

// 36 lower-case characters, hyphenated.
struct UuidText {
  using Native = base::Uuid;
  static PyObject* to_py(const base::Uuid& value) { return str_from_utf8(value.to_string()); }
  static void append_text(std::string& out, const base::Uuid& value) { out += value.to_string(); }
};

// RFC 3339 in UTC with "+00:00" and a 3, 6 or 9 digit fraction when there is one.
struct TimestampText {
  using Native = base::Timestamp;
  static PyObject* to_py(const base::Timestamp& value) { return str_from_utf8(value.to_rfc3339()); }
};

// "YYYY-MM-DD".
struct DateText {
  using Native = base::Date;
  static PyObject* to_py(const base::Date& value) { return str_from_utf8(value.to_string()); }
};

// Money and quantities of the float regime.
struct DecimalFloat {
  using Native = base::Decimal;
  static PyObject* to_py(const base::Decimal& value) {
    return PyFloat_FromDouble(decimal_to_py_float(value));
  }
  static void append_text(std::string& out, const base::Decimal& value) {
    append_float_text(out, decimal_to_py_float(value));
  }
};

// Money and quantities of the exact regime: the decimal's text with its stored scale.
struct DecimalText {
  using Native = base::Decimal;
  static PyObject* to_py(const base::Decimal& value) { return str_from_utf8(value.to_string()); }
};

struct JsonText {
  using Native = base::json::Value;
  static PyObject* to_py(const base::json::Value& value) {
    return str_from_utf8(json_value_to_string(value));
  }
};

// The three letters of a currency code.
struct CurrencyText {
  using Native = core::CurrencyCode;
  static PyObject* to_py(const core::CurrencyCode& value) {
    return str_from_utf8(std::string(value.text()));
  }
  static void append_text(std::string& out, const core::CurrencyCode& value) {
    out.append(value.text());
  }
};

}  // namespace form

// How an enum attribute is written; each record attribute names its style. (An attribute
// whose texts are the record's own literals gets a form of its own beside its record.)
enum class EnumStyle {
  kText,       // the snake_case text form: "partially_paid"
  kLowerName,  // the CamelCase variant name lower-cased: "percentageoff"
  kName,       // the CamelCase variant name: "PartiallyFulfilled"
};

namespace form {

template <core::DomainEnum E, EnumStyle Style>
struct Enum {
  using Native = E;
  static PyObject* to_py(E value) {
    std::string text;
    append_text(text, value);
    return str_from_utf8(text);
  }
  static void append_text(std::string& out, E value) {
    if constexpr (Style == EnumStyle::kText) {
      out.append(core::enum_text(value));
    } else if constexpr (Style == EnumStyle::kName) {
      out.append(core::enum_variant_name(value));
    } else {
      out.append(core::enum_variant_name_lower(value));
    }
  }
};

}  // namespace form

template <>
struct DefaultFormOf<core::CurrencyCode> {
  using type = form::CurrencyText;
};
template <>
struct DefaultFormOf<base::Uuid> {
  using type = form::UuidText;
};
template <>
struct DefaultFormOf<base::Timestamp> {
  using type = form::TimestampText;
};
template <>
struct DefaultFormOf<base::Date> {
  using type = form::DateText;
};
template <>
struct DefaultFormOf<base::json::Value> {
  using type = form::JsonText;
};

}  // namespace veltrane::python
