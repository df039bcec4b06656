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
#include "core/enums/currency.h"
#include "core/enums/enum_text.h"
#include "core/enums/promotion.h"
#include "core/money.h"
#include "python/binding/errors.h"
#include "python/values/amount.h"

namespace veltrane::python {

// Whether a UUID refusal says what is wrong with the text.
enum class UuidFault { kShown, kOmitted };

// "Invalid <name> UUID: <what is wrong>", or only "Invalid <name> UUID" with kOmitted; an
// empty name gives "Invalid UUID".
base::Uuid parse_uuid_arg(std::string_view text, std::string_view name,
                          UuidFault fault = UuidFault::kShown);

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

// An instant a caller gives: an RFC 3339 date-time converted to UTC. Besides what
// base::parse_rfc3339 refuses, second 60 is refused ("input is out of range"): its stored text
// is one SQLite's date functions read as NULL, so the store's own queries would miss it.
// Throws base::TimeParseError.
base::Timestamp parse_caller_instant(std::string_view text);

// None stays None; parse_caller_instant, or "Invalid <name> RFC 3339 timestamp".
std::optional<base::Timestamp> parse_optional_timestamp_arg(const std::optional<std::string>& text,
                                                            std::string_view name);

// One JSON value, strictly read, a repeated key's last value winning: "Invalid <name> JSON:
// <the reader's message with line and column>".
base::json::Value parse_json_arg(std::string_view text, std::string_view name);

// Whether a currency refusal quotes the caller's text and the reason or gives the bare words.
enum class CurrencyRefusal { kQuoted, kBare };

// "Invalid currency code '<text>': <reason>".
std::string currency_refusal(std::string_view text, std::string_view reason);

// A currency argument: three letters, ASCII lower case upper-cased, not compared with the
// supported currencies; otherwise currency_refusal, or "Invalid currency code" when kBare.
core::CurrencyCode parse_currency_arg(const std::string& text,
                                      CurrencyRefusal refusal = CurrencyRefusal::kQuoted);

// One of the store's 36 currencies, upper-cased and matched exactly: "Invalid currency code
// '<text>': Unknown currency code: <text>".
core::Currency supported_currency_arg(const std::string& text);

// A limit or offset that must not be negative: "Invalid <name>: must not be negative".
std::optional<std::uint32_t> non_negative_arg(std::optional<std::int32_t> value,
                                              std::string_view name);

bool ascii_iequals(std::string_view a, std::string_view b);

// How an enumeration reader compares the caller's text, taken whole and never trimmed, with a
// variant's text form.
enum class EnumFold {
  kAscii,          // ASCII letters in any case, every other character exact; no other spelling
  kUnicode,        // the text lower-cased in full Unicode; no other spelling
  kUnicodeOrName,  // the same, and the lower-cased variant name also names its member
};

template <core::DomainEnum E>
std::optional<E> match_enum_arg(std::string_view text, EnumFold fold = EnumFold::kAscii) {
  const std::string lower = fold == EnumFold::kAscii ? std::string() : base::to_lower(text);
  const auto& info = core::enum_info<E>();
  for (std::size_t i = 0; i < info.variants.size(); ++i) {
    const E value = static_cast<E>(i);
    if (fold == EnumFold::kAscii) {
      if (ascii_iequals(text, info.variants[i].text)) return value;
    } else if (lower == info.variants[i].text || (fold == EnumFold::kUnicodeOrName &&
                                                  lower == core::enum_variant_name_lower(value))) {
      return value;
    }
  }
  return std::nullopt;
}

// The enumeration's own reading: the whole text, ASCII letters in any case, no trimming and
// no other spelling. A refusal quotes the caller's text after `refusal`.
template <core::DomainEnum E>
E parse_enum_text(const std::string& text, std::string_view refusal) {
  if (auto parsed = core::parse_enum<E>(text)) return *parsed.value;
  throw ArgumentError(std::string(refusal) + text);
}

// The ASCII reading, refused with a fixed text that does not quote the caller's.
template <core::DomainEnum E>
E enum_arg_or(std::string_view text, const char* refusal) {
  if (auto value = match_enum_arg<E>(text)) return *value;
  throw ArgumentError(refusal);
}

// An enumeration named strictly, by the Unicode reading with variant names or `extra_alias`
// (already lower case): otherwise "Invalid <name>: <text>". So a typo never silently selects
// another member.
template <core::DomainEnum E>
E parse_strict_enum_arg(const std::string& text, std::string_view name,
                        std::string_view extra_alias = {}, E alias_value = E{}) {
  if (!extra_alias.empty() && base::to_lower(text) == extra_alias) return alias_value;
  if (auto value = match_enum_arg<E>(text, EnumFold::kUnicodeOrName)) return *value;
  throw ArgumentError("Invalid " + std::string(name) + ": " + text);
}

// The lenient promotion type: the text lower-cased as a whole (no trimming); "bogo" and
// "buy_x_get_y", "fixed_amount_off", "free_shipping", "tiered_discount", "bundle_discount" name
// their types, anything else is a percentage off. Never fails.
core::PromotionType parse_promotion_type(std::string_view text);

}  // namespace veltrane::python
