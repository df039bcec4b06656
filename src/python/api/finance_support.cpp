#include "python/api/finance_support.h"

#include <optional>

#include "core/enums/enum_text.h"
#include "python/binding/errors.h"

namespace veltrane::python {

core::Currency finance_currency_arg(const std::string& text) {
  core::EnumParseResult<core::Currency> parsed = core::parse_enum<core::Currency>(text);
  if (parsed.value) return *parsed.value;
  throw ArgumentError("Invalid currency code '" + text + "': " + parsed.error);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

base::Uuid finance_id_arg(const std::string& text) {
  const std::optional<base::Uuid> id = base::Uuid::parse(text);
  if (!id) throw ArgumentError("Invalid UUID");
  return *id;
}

}  // namespace veltrane::python
