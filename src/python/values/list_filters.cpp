/*
 * Reads the optional text filters of list methods into UUIDs, UTC timestamps and decimals; an
 * absent filter passes through as nullopt, and unreadable text throws ArgumentError whose message
 * names only the argument.
 */
#include "python/values/list_filters.h"

#include "python/binding/errors.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Builds "<what><name>", so the caller's text never enters the message.
[[noreturn]] void refuse(std::string_view what, std::string_view name) {
  std::string text(what);
  text += name;
  throw ArgumentError(text);
}

}  // namespace

std::optional<base::Uuid> parse_opt_uuid_filter(const std::optional<std::string>& text,
                                                std::string_view name) {
  if (!text) return std::nullopt;
  if (auto id = base::Uuid::parse(*text)) return *id;
  refuse("Invalid UUID for ", name);
}

std::optional<base::Timestamp> parse_opt_timestamp_filter(const std::optional<std::string>& text,
                                                          std::string_view name) {
  if (!text) return std::nullopt;
  try {
    return parse_caller_instant(*text);
  } catch (const base::TimeParseError&) {
    // This also catches the second-60 refusal of parse_caller_instant and gives it the same
    // message.
    refuse("Invalid RFC 3339 timestamp for ", name);
  }
}

std::optional<base::Decimal> parse_opt_decimal_filter(const std::optional<std::string>& text,
                                                      std::string_view name) {
  if (!text) return std::nullopt;
  if (auto value = base::Decimal::parse(*text)) return *value;
  refuse("Invalid decimal for ", name);
}

}  // namespace veltrane::python
