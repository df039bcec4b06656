/*
 * Turns argument text and amounts into engine values, and each reader refuses with an
 * ArgumentError built from fixed words and the argument's name. Optional readers return nullopt
 * for an absent argument before reading anything. The timestamp readers share
 * parse_caller_instant, and the enum and promotion readers fold case before matching.
 */
#include "python/values/readers.h"

#include "base/json_reader.h"
#include "base/unicode.h"

namespace veltrane::python {
namespace {

// Concatenates prefix, name and rest: ("Invalid ", "limit", ": must not be negative") gives
// "Invalid limit: must not be negative".
[[noreturn]] void refuse(std::string_view prefix, std::string_view name, std::string_view rest) {
  std::string message(prefix);
  message.append(name);
  message.append(rest);
  throw ArgumentError(message);
}

}  // namespace

base::Uuid parse_uuid_arg(std::string_view text, std::string_view name, UuidFault fault) {
  std::string what;
  if (auto id = base::Uuid::parse(text, &what)) return *id;
  std::string message = name.empty() ? "Invalid UUID" : "Invalid " + std::string(name) + " UUID";
  // With kShown, the parser's own description of the fault, filled in through `what`, follows a
  // colon.
  if (fault == UuidFault::kShown) message += ": " + what;
  throw ArgumentError(message);
}

std::optional<base::Uuid> parse_optional_uuid_arg(const std::optional<std::string>& text,
                                                  std::string_view name) {
  if (!text) return std::nullopt;
  // kOmitted keeps the parser's fault text out of the message.
  return parse_uuid_arg(*text, name, UuidFault::kOmitted);
}

std::uint64_t parse_u64_string_arg(std::string_view text, std::string_view name) {
  std::string_view digits = text;
  // Only one leading plus is dropped. A lone "+" leaves nothing and is refused, and a minus sign
  // fails the digit test.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    // Refuses before multiplying whenever value*10+d would pass UINT64_MAX. At value
    // 1844674407370955161 a final 5 is accepted, giving 18446744073709551615, but a 6 is refused
    // because (UINT64_MAX-6)/10 is 1844674407370955160.
    if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!ok) refuse("Invalid ", name, ": expected unsigned integer string");
  return value;
}

base::Decimal parse_decimal_arg(std::string_view text, std::string_view name) {
  if (auto value = base::Decimal::parse(text)) return *value;
  refuse("Invalid ", name, " decimal");
}

base::Decimal decimal_from_py_float(const Amount& value, std::string_view name) {
  // Amount::decimal() gives nullopt for NaN, the infinities and values that no engine decimal
  // holds.
  if (auto decimal = value.decimal()) return *decimal;
  refuse("Invalid ", name, ": expected a finite decimal value");
}

std::optional<base::Decimal> opt_decimal_from_py_float(const std::optional<Amount>& value,
                                                       std::string_view name) {
  if (!value) return std::nullopt;
  return decimal_from_py_float(*value, name);
}

base::Date parse_date_arg(std::string_view text, std::string_view name) {
  try {
    return base::parse_plain_date(text);
  } catch (const base::TimeParseError&) {
    refuse("Invalid ", name, " date (expected YYYY-MM-DD)");
  }
}

base::Timestamp parse_caller_instant(std::string_view text) {
  const base::Timestamp at = base::parse_rfc3339(text);
  // The second-60 check runs after parsing, so it applies only to text that base::parse_rfc3339
  // already accepted.
  if (at.is_leap_second()) throw base::TimeParseError("input is out of range");
  return at;
}

std::optional<base::Timestamp> parse_optional_timestamp_arg(const std::optional<std::string>& text,
                                                            std::string_view name) {
  if (!text) return std::nullopt;
  try {
    return parse_caller_instant(*text);
  } catch (const base::TimeParseError&) {
    refuse("Invalid ", name, " RFC 3339 timestamp");
  }
}

base::json::Value parse_json_arg(std::string_view text, std::string_view name) {
  try {
    base::json::Value value = base::json::parse(text);
    // Normalization runs before the value is returned, so every caller receives the normalized
    // value.
    value.normalize();
    return value;
  } catch (const base::json::ParseError& e) {
    // The reader's message follows the argument name unchanged.
    refuse("Invalid ", name, std::string(" JSON: ") + e.what());
  }
}

std::string currency_refusal(std::string_view text, std::string_view reason) {
  return "Invalid currency code '" + std::string(text) + "': " + std::string(reason);
}

core::CurrencyCode parse_currency_arg(const std::string& text, CurrencyRefusal refusal) {
  core::CurrencyCodeError error;
  if (auto code = core::parse_currency_code(text, &error)) return *code;
  // kBare gives neither the caller's text nor the reason.
  if (refusal == CurrencyRefusal::kBare) throw ArgumentError("Invalid currency code");
  throw ArgumentError(currency_refusal(text, error.text()));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Lengths are compared first. Only A-Z are folded, so every other byte must match exactly.
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint32_t> non_negative_arg(std::optional<std::int32_t> value,
                                              std::string_view name) {
  if (!value) return std::nullopt;
  if (*value < 0) refuse("Invalid ", name, ": must not be negative");
  // Past the check the value lies in 0..INT32_MAX, so the cast keeps it unchanged.
  return static_cast<std::uint32_t>(*value);
}

core::PromotionType parse_promotion_type(std::string_view text) {
  // The whole text is lower-cased and compared untrimmed, so " bogo" with a leading space falls
  // through to percentage off.
  const std::string lower = base::to_lower(text);
  if (lower == "fixed_amount_off") return core::PromotionType::kFixedAmountOff;
  if (lower == "bogo" || lower == "buy_x_get_y") return core::PromotionType::kBuyXGetY;
  if (lower == "free_shipping") return core::PromotionType::kFreeShipping;
  if (lower == "tiered_discount") return core::PromotionType::kTieredDiscount;
  if (lower == "bundle_discount") return core::PromotionType::kBundleDiscount;
  // Any text not matched above, the empty string included, selects kPercentageOff.
  return core::PromotionType::kPercentageOff;
}

core::Currency supported_currency_arg(const std::string& text) {
  core::EnumParseResult<core::Currency> parsed = core::parse_enum<core::Currency>(text);
  if (parsed.value) return *parsed.value;
  // parsed.error becomes the reason after the quoted text.
  throw ArgumentError(currency_refusal(text, parsed.error));
}

}  // namespace veltrane::python
