// Amount, quantity and rate arguments. A float (or an int, or anything with __float__) is taken
// at the exact binary value of its double, so 0.1 means 0.1000000000000000055511151231. A
// decimal.Decimal is taken at its own value instead: callers pass Decimal precisely so that
// 19.99 stays 19.99.
#pragma once

#include <optional>
#include <string>

#include "base/decimal.h"
#include "python/binding/forms.h"

namespace veltrane::python {

struct Amount {
  // float(x): what the argument shows and gives back as a Python value.
  double value = 0.0;
  // A Decimal argument's own value; unset for every other kind.
  std::optional<base::Decimal> exact;
  // A Decimal that no engine decimal holds: NaN, an infinity, an integer part beyond 96 bits.
  bool unrepresentable = false;
  // A float (or any number other than an int or a Decimal): it stands for a decimal its double
  // misses, so it may settle a balance by core::settling_amount. An int means what it says.
  bool from_float = false;

  Amount() = default;
  // Deliberately explicit: an API parameter typed `double` would skip the Decimal reading.
  explicit Amount(double v) : value(v) {}

  // The engine's decimal, or nullopt when the argument has no finite value that fits.
  std::optional<base::Decimal> decimal() const;
};

// A Decimal's sign, digits and exponent as an engine decimal: exact while the scale is at most
// 28 and the coefficient fits, otherwise rounded half-even to the greatest scale that fits;
// nullopt when even the integer part does not fit. `digits` are ASCII '0'..'9'.
std::optional<base::Decimal> decimal_from_digits(bool negative, const std::string& digits,
                                                 long long exponent);

namespace form {

struct AmountNumber {
  using Native = Amount;
  static bool from_py(PyObject* object, Amount& out);
  static PyObject* to_py(const Amount& value) { return PyFloat_FromDouble(value.value); }
  static void append_text(std::string& out, const Amount& value) {
    append_float_text(out, value.value);
  }
};

}  // namespace form

template <>
struct DefaultFormOf<Amount> {
  using type = form::AmountNumber;
};

}  // namespace veltrane::python
