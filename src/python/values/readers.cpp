#include "python/values/readers.h"

#include "base/json_reader.h"
#include "base/unicode.h"

namespace veltrane::python {
namespace {

[[noreturn]] void refuse(std::string_view prefix, std::string_view name, std::string_view rest) {
  std::string message(prefix);
  message.append(name);
  message.append(rest);
  throw ArgumentError(message);
}

}  // namespace

base::Uuid parse_uuid_arg(std::string_view text, std::string_view name) {
  std::string fault;
  if (auto id = base::Uuid::parse(text, &fault)) return *id;
  refuse("Invalid ", name, " UUID: " + fault);
}

std::optional<base::Uuid> parse_optional_uuid_arg(const std::optional<std::string>& text,
                                                  std::string_view name) {
  if (!text) return std::nullopt;
  if (auto id = base::Uuid::parse(*text)) return id;
  refuse("Invalid ", name, " UUID");
}

std::uint64_t parse_u64_string_arg(std::string_view text, std::string_view name) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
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
    return base::parse_date(text);
  } catch (const base::TimeParseError&) {
    refuse("Invalid ", name, " date (expected YYYY-MM-DD)");
  }
}

std::optional<base::Timestamp> parse_optional_timestamp_arg(const std::optional<std::string>& text,
                                                            std::string_view name) {
  if (!text) return std::nullopt;
  try {
    return base::parse_rfc3339(*text);
  } catch (const base::TimeParseError&) {
    refuse("Invalid ", name, " RFC 3339 timestamp");
  }
}

base::json::Value parse_json_arg(std::string_view text, std::string_view name) {
  try {
    base::json::Value value = base::json::parse(text);
    value.normalize();
    return value;
  } catch (const base::json::ParseError& e) {
    refuse("Invalid ", name, std::string(" JSON: ") + e.what());
  }
}

core::CurrencyCode parse_currency_arg(const std::string& text) {
  core::CurrencyCodeError error;
  if (auto code = core::parse_currency_code(text, &error)) return *code;
  throw ArgumentError("Invalid currency code '" + text + "': " + error.text());
}

std::optional<std::uint32_t> non_negative_arg(std::optional<std::int32_t> value,
                                              std::string_view name) {
  if (!value) return std::nullopt;
  if (*value < 0) refuse("Invalid ", name, ": must not be negative");
  return static_cast<std::uint32_t>(*value);
}

core::PromotionType parse_promotion_type(std::string_view text) {
  const std::string lower = base::to_lower(text);
  if (lower == "fixed_amount_off") return core::PromotionType::kFixedAmountOff;
  if (lower == "bogo" || lower == "buy_x_get_y") return core::PromotionType::kBuyXGetY;
  if (lower == "free_shipping") return core::PromotionType::kFreeShipping;
  if (lower == "tiered_discount") return core::PromotionType::kTieredDiscount;
  if (lower == "bundle_discount") return core::PromotionType::kBundleDiscount;
  return core::PromotionType::kPercentageOff;
}

}  // namespace veltrane::python
