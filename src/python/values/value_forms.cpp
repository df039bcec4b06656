/*
 * Out-of-line parts of the value forms: plain float text, a decimal's double, and compact JSON in
 * normalized key order.
 */
#include "python/values/value_forms.h"

#include "base/double_text.h"
#include "base/json_writer.h"

namespace veltrane::python {

void append_float_text(std::string& out, double value) {
  out += base::format_double_plain(value);
}

double decimal_to_py_float(const base::Decimal& value) {
  return value.to_double();
}

std::string json_value_to_string(const base::json::Value& value) {
  try {
    return base::json::write_compact(value, base::json::KeyOrder::kNormalized);
  } catch (const base::json::Error&) {
    return "null";
  }
}

}  // namespace veltrane::python
