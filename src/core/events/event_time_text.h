// The date-time and date texts that the event reader takes. More lenient than the writer, which
// always writes "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z": stored events may come from
// elsewhere, and what they say must still be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"

namespace veltrane::core::events {

// A date, one separator ("T", "t" or a blank), a time with an optional fraction (digits past
// the ninth are dropped) and a zone: "Z", "z", "UTC" in any case, or a sign with two-digit hours
// and minutes, joined by ":", blanks or nothing. The year has one to four digits, or a sign and
// any number; the other numbers one or two. White space may stand before every number, "-" and
// ":", and around the zone. Second 60 is a leap second. The instant is converted to UTC.
//
// On failure returns nullopt and stores one of "premature end of input", "input contains
// invalid characters", "input is out of range" or "trailing input" in *error.
std::optional<base::Timestamp> parse_event_timestamp(std::string_view text, std::string* error);

// A date alone, with the same rules for numbers and white space (also allowed at the end).
std::optional<base::Date> parse_event_date(std::string_view text, std::string* error);

}  // namespace veltrane::core::events
