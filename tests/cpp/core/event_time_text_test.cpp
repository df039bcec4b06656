/*
 * Checks parse_event_timestamp and parse_event_date against tables of input text and expected
 * outcome. Each helper prints a success in its output form, and a failure as "error: " followed by
 * the parser's out-parameter text, so one string comparison covers both paths. The tables show
 * what is accepted: lower-case t/z, any-case UTC, a space separator, blanks around fields,
 * unpadded numbers, and offsets with or without a colon.
 */
#include "core/events/event_time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::core::events {
namespace {

// The instant read, as the event writer's UTC text, or the failure's text.
std::string timestamp_result(std::string_view text) {
  // Filled by the parser only on failure; it stays empty on success.
  std::string error;
  auto at = parse_event_timestamp(text, &error);
  // Success is printed in UTC with a Z suffix. As the cases show, a fraction appears only when
  // nonzero and is padded, so .1 prints as .100.
  return at ? at->to_rfc3339_z() : "error: " + error;
}

// Same shape as timestamp_result, using the date's own to_string form.
std::string date_result(std::string_view text) {
  std::string error;
  auto date = parse_event_date(text, &error);
  return date ? date->to_string() : "error: " + error;
}

TEST(EventTimeText, Timestamps) {
  struct Case {
    std::string text;
    std::string result;
  };
  // Offsets are subtracted to reach UTC: 10:00:00-0230 gives 12:30:00Z, and 23:30:00-01 30 rolls
  // over to 01:00 the next day. Fractions past nine digits are cut off, not rounded
  // (.9999999999999 gives .999999999). Second 60 is kept, and 00:59:60.5+01:00 moves back across
  // the year boundary.
  const Case cases[] = {
      {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
      {"2024-03-01t10:00:00z", "2024-03-01T10:00:00Z"},
      {"2024-03-01 10:00:00 UtC", "2024-03-01T10:00:00Z"},
      {"2024-03-01T10:00:00+02:00", "2024-03-01T08:00:00Z"},
      {"2024-03-01T10:00:00-0230", "2024-03-01T12:30:00Z"},
      {"2024-03-01T23:30:00-01 30", "2024-03-02T01:00:00Z"},
      {"2024-3-1T1:2:3.1Z", "2024-03-01T01:02:03.100Z"},
      {"2024-03-01T10:00:00.000000001Z", "2024-03-01T10:00:00.000000001Z"},
      {"2024-03-01T10:00:00.9999999999999Z", "2024-03-01T10:00:00.999999999Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
      {"2017-01-01T00:59:60.5+01:00", "2016-12-31T23:59:60.500Z"},
      {"-0001-12-31T00:00:00Z", "-0001-12-31T00:00:00Z"},
      {"+262142-12-31T23:59:59Z", "+262142-12-31T23:59:59Z"},
      {"\t2024 -03- 01T 10 :00 : 00 Z\n", "2024-03-01T10:00:00Z"},
      // Failures: the text ends too soon, holds a wrong character, names no instant, or goes on.
      {"", "error: premature end of input"},
      {"2024-03-01", "error: premature end of input"},
      {"2024-03-01T10:00:00", "error: premature end of input"},
      {"2024-03-01T10:00:00.", "error: premature end of input"},
      {"2024-03-01T10:00:00+02", "error: premature end of input"},
      {"2024-03-01T10:00", "error: premature end of input"},
      {"2024-03-01X10:00:00Z", "error: input contains invalid characters"},
      {"2024-03-01T10:00:00.Z", "error: input contains invalid characters"},
      {"2024-03-01T10:00:00+2:00", "error: input contains invalid characters"},
      {"2024-03-01T10:00:00 GMT", "error: input contains invalid characters"},
      {"20245-03-01T10:00:00Z", "error: input contains invalid characters"},
      {"2024-003-01T10:00:00Z", "error: input contains invalid characters"},
      {"2024-13-01T10:00:00Z", "error: input is out of range"},
      {"2023-02-29T10:00:00Z", "error: input is out of range"},
      {"2024-03-01T24:00:00Z", "error: input is out of range"},
      {"2024-03-01T10:60:00Z", "error: input is out of range"},
      {"2024-03-01T10:00:61Z", "error: input is out of range"},
      {"2024-03-01T10:00:00+01:60", "error: input is out of range"},
      {"2024-03-01T10:00:00+24:00", "error: input is out of range"},
      {"+262143-01-01T00:00:00Z", "error: input is out of range"},
      {"-99999999999999999999-01-01T00:00:00Z", "error: input is out of range"},
      {"2024-03-01T10:00:00Z x", "error: trailing input"},
      {"2024-03-01T10:00:00+01:00:00", "error: trailing input"},
  };
  // Years run up to +262142, so +262143 is out of range. A five-digit year without a sign and a
  // three-digit month are invalid characters. Each failing input is printed so the log names the
  // row.
  for (const Case& c : cases) EXPECT_EQ(timestamp_result(c.text), c.result) << c.text;
}

// Dates take the same blanks and unpadded fields, a signed year of any length, and the leap-year
// check. A time part is reported as trailing input.
TEST(EventTimeText, Dates) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"2024-02-29", "2024-02-29"},
      {" 2024 - 2 - 9 ", "2024-02-09"},
      {"+10000-01-01", "+10000-01-01"},
      {"-0044-03-15", "-0044-03-15"},
      {"2023-02-29", "error: input is out of range"},
      {"2024-00-10", "error: input is out of range"},
      {"2024-02", "error: premature end of input"},
      {"2024/02/09", "error: input contains invalid characters"},
      {"2024-02-09T00:00:00Z", "error: trailing input"},
  };
  // The input is printed with any mismatch so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(date_result(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace veltrane::core::events
