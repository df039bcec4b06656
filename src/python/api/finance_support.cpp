/*
 * Reads a currency argument, refusing unknown codes with an ArgumentError that carries the
 * parser's own error.
 */
#include "python/api/finance_support.h"

#include <optional>

#include "core/enums/enum_text.h"
#include "python/binding/errors.h"

namespace veltrane::python {

core::Currency finance_currency_arg(const std::string& text) {
  core::EnumParseResult<core::Currency> parsed = core::parse_enum<core::Currency>(text);
  if (parsed.value) return *parsed.value;
  throw ArgumentError(currency_refusal(text, parsed.error));
}

}  // namespace veltrane::python
