// The argument readers that API methods run under the store lock: text and floats, already
// taken from Python, become identifiers, exact decimals, dates, UTC times and JSON values.
// Each refuses an unreadable argument with ArgumentError (Python's ValueError) and its fixed
// text; `name` is the argument's name as the method gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "core/enums/promotion.h"
#include "python/binding/errors.h"
#include "python/values/amount.h"

namespace veltrane::python {

// "Invalid <name> UUID: <what is wrong>".
base::Uuid parse_uuid_arg(std::string_view text, std::string_view name);

// None stays None; otherwise "Invalid <name> UUID".
std::optional<base::Uuid> parse_optional_uuid_arg(const std::optional<std::string>& text,
                                                  std::string_view name);

// One optional "+" and decimal digits of an unsigned 64-bit value, nothing else: "Invalid
// <name>: expected unsigned integer string".
std::uint64_t parse_u64_string_arg(std::string_view text, std::string_view name);

// "Invalid <name> decimal"; keeps the text's scale.
base::Decimal parse_decimal_arg(std::string_view text, std::string_view name);

// An amount argument as an engine decimal: a float at its exact binary value (0.1 becomes
// 0.1000000000000000055511151231), a Decimal at its own. "Invalid <name>: expected a finite
// decimal value" for NaN, the infinities and magnitudes from about 7.9e28.
base::Decimal decimal_from_py_float(const Amount& value, std::string_view name);

// The same for an optional amount; None stays None.
std::optional<base::Decimal> opt_decimal_from_py_float(const std::optional<Amount>& value,
                                                       std::string_view name);

// Exactly "YYYY-MM-DD": "Invalid <name> date (expected YYYY-MM-DD)".
base::Date parse_date_arg(std::string_view text, std::string_view name);

// None stays None; an RFC 3339 date-time converted to UTC, or "Invalid <name> RFC 3339
// timestamp".
std::optional<base::Timestamp> parse_optional_timestamp_arg(const std::optional<std::string>& text,
                                                            std::string_view name);

// One JSON value, strictly read, a repeated key's last value winning: "Invalid <name> JSON:
// <the reader's message with line and column>".
base::json::Value parse_json_arg(std::string_view text, std::string_view name);

// A currency argument: three letters, ASCII lower case upper-cased; otherwise
// "Invalid currency code '<text>': <reason>".
core::CurrencyCode parse_currency_arg(const std::string& text);

// A limit or offset that must not be negative: "Invalid <name>: must not be negative".
std::optional<std::uint32_t> non_negative_arg(std::optional<std::int32_t> value,
                                              std::string_view name);

// An enumeration named strictly: the text lower-cased (full Unicode, not trimmed) must be the
// stored text or the lower-cased variant name the records show; otherwise "Invalid <name>:
// <text>". So a typo never silently selects another member.
template <core::DomainEnum E>
E parse_strict_enum_arg(const std::string& text, std::string_view name,
                        std::string_view extra_alias = {}, E alias_value = E{}) {
  const std::string lower = base::to_lower(text);
  if (!extra_alias.empty() && lower == extra_alias) return alias_value;
  const auto& info = core::enum_info<E>();
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    const E value = static_cast<E>(i);
    if (lower == info.variants[i].text || lower == core::enum_variant_name_lower(value)) {
      return value;
    }
  }
  throw ArgumentError("Invalid " + std::string(name) + ": " + text);
}

// The lenient promotion type: the text lower-cased as a whole (no trimming); "bogo" and
// "buy_x_get_y", "fixed_amount_off", "free_shipping", "tiered_discount", "bundle_discount" name
// their types, anything else is a percentage off. Never fails.
core::PromotionType parse_promotion_type(std::string_view text);

}  // namespace veltrane::python
