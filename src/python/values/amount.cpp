#include "python/values/amount.h"

#include <cstring>
#include <limits>

#include "python/binding/py_ref.h"

namespace veltrane::python {
namespace {

using u128 = unsigned __int128;

// decimal.Decimal and its subclasses, told by the C type's name along the method resolution
// order, so the check needs no import and no module state.
bool is_py_decimal(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  if (PyFloat_CheckExact(object) || PyLong_CheckExact(object)) return false;
  PyObject* mro = type->tp_mro;
  if (mro == nullptr || !PyTuple_Check(mro)) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
    if (std::strcmp(base->tp_name, "decimal.Decimal") == 0) return true;
  }
  return false;
}

// The leading `count` digits as a number, or nullopt when that passes 2^96 - 1.
std::optional<u128> leading_value(const std::string& digits, std::size_t count) {
  u128 value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value * 10 + static_cast<u128>(digits[i] - '0');
    if (value > base::Decimal::kMaxCoefficient) return std::nullopt;
  }
  return value;
}

// Reads Decimal.as_tuple(); false with a Python error set when the object misbehaves.
bool read_decimal(PyObject* object, Amount& out) {
  PyRef parts(PyObject_CallMethod(object, "as_tuple", nullptr));
  if (!parts) return false;
  if (!PyTuple_Check(parts.get()) || PyTuple_GET_SIZE(parts.get()) != 3) {
    PyErr_SetString(PyExc_TypeError, "Decimal.as_tuple() did not return a 3-tuple");
    return false;
  }
  const long sign = PyLong_AsLong(PyTuple_GET_ITEM(parts.get(), 0));
  if (sign == -1 && PyErr_Occurred()) return false;
  PyObject* exponent_object = PyTuple_GET_ITEM(parts.get(), 2);
  if (!PyLong_Check(exponent_object)) {
    // 'n', 'N' or 'F': NaN, signalling NaN, infinity.
    out.value = std::numeric_limits<double>::quiet_NaN();
    out.unrepresentable = true;
    return true;
  }
  int overflow = 0;
  const long long exponent = PyLong_AsLongLongAndOverflow(exponent_object, &overflow);
  if (exponent == -1 && overflow == 0 && PyErr_Occurred()) return false;
  PyRef digit_tuple(PySequence_Tuple(PyTuple_GET_ITEM(parts.get(), 1)));
  if (!digit_tuple) return false;
  std::string digits;
  digits.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(digit_tuple.get())));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(digit_tuple.get()); ++i) {
    const long digit = PyLong_AsLong(PyTuple_GET_ITEM(digit_tuple.get(), i));
    if (digit == -1 && PyErr_Occurred()) return false;
    if (digit < 0 || digit > 9) {
      PyErr_SetString(PyExc_ValueError, "Decimal.as_tuple() gave a digit outside 0..9");
      return false;
    }
    digits.push_back(static_cast<char>('0' + digit));
  }
  std::optional<base::Decimal> exact;
  if (overflow == 0) exact = decimal_from_digits(sign != 0, digits, exponent);
  if (exact) {
    out.exact = exact;
    // Python's own correctly rounded float, so the attribute reads back as float(x) does.
    out.value = PyFloat_AsDouble(object);
    if (out.value == -1.0 && PyErr_Occurred()) return false;
  } else {
    // A huge magnitude, or an exponent so small that it beggars 64 bits (handled as huge or
    // as zero by decimal_from_digits); either way no engine decimal.
    out.value = sign != 0 ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
    out.unrepresentable = true;
  }
  return true;
}

}  // namespace

std::optional<base::Decimal> Amount::decimal() const {
  if (unrepresentable) return std::nullopt;
  if (exact) return exact;
  return base::Decimal::from_double(value);
}

std::optional<base::Decimal> decimal_from_digits(bool negative, const std::string& raw_digits,
                                                 long long exponent) {
  std::size_t first = raw_digits.find_first_not_of('0');
  const std::string digits = first == std::string::npos ? std::string() : raw_digits.substr(first);
  if (exponent >= 0) {
    // An integer: the digits followed by `exponent` zeros, scale 0.
    if (digits.empty()) return base::Decimal::from_parts(0, 0, negative);
    if (exponent > 29 || digits.size() + static_cast<std::size_t>(exponent) > 29) {
      return std::nullopt;
    }
    auto value = leading_value(digits, digits.size());
    if (!value) return std::nullopt;
    for (long long i = 0; i < exponent; ++i) {
      *value *= 10;
      if (*value > base::Decimal::kMaxCoefficient) return std::nullopt;
    }
    return base::Decimal::from_parts(*value, 0, negative);
  }
  // exponent < 0: value = digits / 10^scale.
  const unsigned long long scale = static_cast<unsigned long long>(-(exponent + 1)) + 1;
  if (digits.empty()) {
    const uint32_t kept = scale > base::Decimal::kMaxScale ? base::Decimal::kMaxScale
                                                           : static_cast<uint32_t>(scale);
    return base::Decimal::from_parts(0, kept, negative);
  }
  const uint32_t max_scale = scale > base::Decimal::kMaxScale ? base::Decimal::kMaxScale
                                                              : static_cast<uint32_t>(scale);
  for (uint32_t kept = max_scale + 1; kept-- > 0;) {
    // Drop `scale - kept` trailing digits, rounding half-even.
    const unsigned long long dropped = scale - kept;
    if (dropped >= digits.size()) {
      // Everything is dropped: the value is below one unit of the kept scale.
      bool round_up = false;
      if (dropped == digits.size()) {
        // 0.d1d2... against one half.
        if (digits[0] > '5') {
          round_up = true;
        } else if (digits[0] == '5') {
          round_up = digits.find_first_not_of('0', 1) != std::string::npos;  // tie rounds to 0
        }
      }
      return base::Decimal::from_parts(round_up ? 1 : 0, kept, negative);
    }
    const std::size_t keep = digits.size() - static_cast<std::size_t>(dropped);
    auto value = leading_value(digits, keep);
    if (!value) continue;
    if (dropped > 0) {
      const char next = digits[keep];
      bool round_up = next > '5';
      if (next == '5') {
        const bool beyond = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        round_up = beyond || (*value % 2 == 1);
      }
      if (round_up) {
        *value += 1;
        if (*value > base::Decimal::kMaxCoefficient) continue;
      }
    }
    return base::Decimal::from_parts(*value, kept, negative);
  }
  return std::nullopt;
}

namespace form {

bool AmountNumber::from_py(PyObject* object, Amount& out) {
  out = Amount();
  if (is_py_decimal(object)) return read_decimal(object, out);
  if (!Float::from_py(object, out.value)) return false;
  out.from_float = !PyIndex_Check(object);
  return true;
}

}  // namespace form

}  // namespace veltrane::python
