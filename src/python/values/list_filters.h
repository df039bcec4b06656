// Optional filters of list methods: None stays None, anything unreadable is refused with a
// text that names the argument and repeats nothing of what was given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::python {

// "Invalid UUID for <name>".
std::optional<base::Uuid> parse_opt_uuid_filter(const std::optional<std::string>& text,
                                                std::string_view name);

// Any offset, held in UTC, read as parse_caller_instant reads it: "Invalid RFC 3339 timestamp
// for <name>".
std::optional<base::Timestamp> parse_opt_timestamp_filter(const std::optional<std::string>& text,
                                                          std::string_view name);

// "Invalid decimal for <name>".
std::optional<base::Decimal> parse_opt_decimal_filter(const std::optional<std::string>& text,
                                                      std::string_view name);

}  // namespace veltrane::python
