/*
 * Tests the calendar arithmetic, the Timestamp value type, its RFC 3339 writers, the three text
 * readers and the clocks declared in base/time.h and base/clock.h. Date maps a proleptic year,
 * month and day to a signed day count from 1970-01-01. Timestamp builds on that with Unix seconds
 * plus nanoseconds, where nanoseconds from 1'000'000'000 up to 1'999'999'999 on a :59 second
 * encode the leap second :60. The helpers below turn a failed construction into a test failure and
 * a thrown TimeParseError into its message, so table-driven cases keep running and compare plain
 * values. The last reader tests feed the writers' output back into the readers.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/clock.h"

namespace veltrane::base {
namespace {

// The int64 extremes probe overflow: every conversion or addition given them must report failure
// instead of wrapping.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// 2024-01-01 is 1'704'067'200, plus one day (86'400) and 3 h 4 min 5 s (11'045) gives
// 1'704'164'645.
constexpr std::int64_t k2024_01_02T03_04_05 = 1'704'164'645;
// The last second of 2016, one second before 2017-01-01 (1'483'228'800); nanoseconds of a billion
// or more on it stand for the leap second 23:59:60.
constexpr std::int64_t k2016_12_31T23_59_59 = 1'483'228'799;

// On an empty result this records a non-fatal failure and returns Timestamp(), the epoch, so the
// calling test fails on a wrong value instead of dereferencing an empty optional.
Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  auto ts = Timestamp::from_unix(seconds, nanos);
  EXPECT_TRUE(ts.has_value()) << seconds << "." << nanos;
  return ts.value_or(Timestamp());
}

// Same pattern as at() for civil fields; second 60 is accepted here and becomes the leap-second
// encoding.
Timestamp civil(std::int32_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                unsigned s = 0, std::uint32_t ns = 0) {
  auto ts = Timestamp::from_civil({y, mo, d, h, mi, s, ns});
  EXPECT_TRUE(ts.has_value()) << y << "-" << mo << "-" << d;
  return ts.value_or(Timestamp());
}

// "<accepted>" matches none of the expected messages, so a string that parses without throwing
// fails its comparison with the message text.
std::string parse_error(std::string_view text) {
  try {
    parse_rfc3339(text);
  } catch (const TimeParseError& e) {
    return e.what();
  }
  return "<accepted>";
}

// Same pattern as parse_error, for parse_date.
std::string date_error(std::string_view text) {
  try {
    parse_date(text);
  } catch (const TimeParseError& e) {
    return e.what();
  }
  return "<accepted>";
}

// ---- calendar ----

TEST(Calendar, LeapYearsAndMonthLengths) {
  // Cases cover the divisible-by-4 rule, the century exception and the 400-year rule, on both
  // sides of year 0: -4 and -400 are leap, -100 is not, and 262140 is divisible by 4 but not by
  // 100.
  struct Case {
    std::int64_t year;
    bool leap;
  };
  for (Case c : {Case{2024, true}, Case{2023, false}, Case{2000, true}, Case{1900, false},
                 Case{0, true}, Case{-4, true}, Case{-1, false}, Case{-100, false},
                 Case{-400, true}, Case{262140, true}}) {
    EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
    // February is the only month whose length depends on the year, so it is checked for every
    // case.
    EXPECT_EQ(days_in_month(c.year, 2), c.leap ? 29u : 28u) << c.year;
  }
  EXPECT_EQ(days_in_month(2023, 1), 31u);
  EXPECT_EQ(days_in_month(2023, 4), 30u);
  EXPECT_EQ(days_in_month(2023, 12), 31u);
  // Months 0 and 13 yield 0 days rather than failing, so a caller that loops up to days_in_month
  // never accepts a day for them.
  EXPECT_EQ(days_in_month(2023, 0), 0u);
  EXPECT_EQ(days_in_month(2023, 13), 0u);
}

// Both ends of the year range are inclusive; one day beyond either end, and even a year of int64
// max, gives an empty result.
TEST(Date, ValidatesFieldsAndRange) {
  EXPECT_TRUE(Date::from_ymd(2024, 2, 29));
  EXPECT_TRUE(Date::from_ymd(2000, 2, 29));
  EXPECT_FALSE(Date::from_ymd(2023, 2, 29));
  EXPECT_FALSE(Date::from_ymd(1900, 2, 29));
  EXPECT_FALSE(Date::from_ymd(2024, 4, 31));
  EXPECT_FALSE(Date::from_ymd(2024, 0, 1));
  EXPECT_FALSE(Date::from_ymd(2024, 13, 1));
  EXPECT_FALSE(Date::from_ymd(2024, 1, 0));
  EXPECT_TRUE(Date::from_ymd(kMinYear, 1, 1));
  EXPECT_TRUE(Date::from_ymd(kMaxYear, 12, 31));
  EXPECT_FALSE(Date::from_ymd(kMinYear - 1, 12, 31));
  EXPECT_FALSE(Date::from_ymd(kMaxYear + 1, 1, 1));
  EXPECT_FALSE(Date::from_ymd(kInt64Max, 1, 1));
}

// 1970 to 2000 is 30 years with 7 leap days, 10'957 days, then January (31) and February 2000 (29)
// give 11'017 for March 1. Each case also checks the inverse mapping returns the same Date.
TEST(Date, DaysSinceEpochKnownValues) {
  struct Case {
    std::int32_t y;
    unsigned m, d;
    std::int64_t days;
  };
  for (Case c : {Case{1970, 1, 1, 0}, Case{1969, 12, 31, -1}, Case{2000, 3, 1, 11'017},
                 Case{1, 1, 1, -719'162}, Case{0, 3, 1, -719'468}, Case{2024, 3, 5, 19'787}}) {
    auto date = Date::from_ymd(c.y, c.m, c.d);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->days_since_epoch(), c.days) << date->to_string();
    EXPECT_EQ(Date::from_days_since_epoch(c.days), date);
  }
}

// Walking day by day through windows at the epoch, around year 0, at leap-century years and
// at both ends of the range: each step must be exactly the next calendar day.
TEST(Date, ConsecutiveDaysAreConsecutiveDates) {
  // Six windows of 1'095 days each: they cross the epoch, year 0 and the sign change, 1900 (not
  // leap), 2000 (leap) and both range ends. From kMaxYear - 2 (262140, leap) the window spans 366
  // + 365 + 365 days, so day 1'095 is exactly the last valid date.
  const std::int64_t starts[] = {
      Date::from_ymd(1969, 1, 1)->days_since_epoch(),
      Date::from_ymd(-2, 1, 1)->days_since_epoch(),
      Date::from_ymd(1899, 1, 1)->days_since_epoch(),
      Date::from_ymd(1999, 1, 1)->days_since_epoch(),
      Date::from_ymd(kMinYear, 1, 1)->days_since_epoch(),
      Date::from_ymd(kMaxYear - 2, 1, 1)->days_since_epoch(),
  };
  for (std::int64_t start : starts) {
    Date previous = *Date::from_days_since_epoch(start);
    // Each step checks the round trip, strict ordering, and that the date is the successor derived
    // from the previous fields: next day, first of next month, or January 1 of the next year.
    for (std::int64_t day = start + 1; day <= start + 1095; ++day) {
      auto date = Date::from_days_since_epoch(day);
      ASSERT_TRUE(date) << day;
      ASSERT_EQ(date->days_since_epoch(), day);
      ASSERT_LT(previous, *date);
      if (previous.day() < days_in_month(previous.year(), previous.month())) {
        ASSERT_EQ(*date, *Date::from_ymd(previous.year(), previous.month(), previous.day() + 1));
      } else if (previous.month() < 12) {
        ASSERT_EQ(*date, *Date::from_ymd(previous.year(), previous.month() + 1, 1));
      } else {
        ASSERT_EQ(*date, *Date::from_ymd(previous.year() + 1, 1, 1));
      }
      previous = *date;
    }
  }
  // One day past either end is refused, and int64 min is refused instead of overflowing inside the
  // day arithmetic.
  const std::int64_t first = Date::from_ymd(kMinYear, 1, 1)->days_since_epoch();
  const std::int64_t last = Date::from_ymd(kMaxYear, 12, 31)->days_since_epoch();
  EXPECT_FALSE(Date::from_days_since_epoch(first - 1));
  EXPECT_FALSE(Date::from_days_since_epoch(last + 1));
  EXPECT_FALSE(Date::from_days_since_epoch(kInt64Min));
}

// Years 0 to 9999 are written as four unsigned digits; others carry a sign, with negatives padded
// to four digits ("-0001"). parse_date must read every form back to the same Date.
TEST(Date, TextAndYearSigns) {
  struct Case {
    std::int32_t y;
    unsigned m, d;
    const char* text;
  };
  for (Case c : {Case{2024, 3, 5, "2024-03-05"}, Case{0, 1, 1, "0000-01-01"},
                 Case{9, 12, 31, "0009-12-31"}, Case{9999, 12, 31, "9999-12-31"},
                 Case{10000, 1, 1, "+10000-01-01"}, Case{-1, 12, 31, "-0001-12-31"},
                 Case{-12345, 6, 7, "-12345-06-07"}, Case{kMinYear, 1, 1, "-262143-01-01"},
                 Case{kMaxYear, 12, 31, "+262142-12-31"}}) {
    auto date = Date::from_ymd(c.y, c.m, c.d);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->to_string(), c.text);
    EXPECT_EQ(parse_date(c.text), *date) << c.text;
  }
}

// ---- Timestamp values ----

TEST(Timestamp, FromUnixChecksNanosAndLeapSeconds) {
  // The default Timestamp is the epoch.
  EXPECT_EQ(Timestamp(), at(0));
  // A leap-second encoding is only valid on a second that ends a minute; 59 and -1 are both :59, 0
  // is not, and two billion nanoseconds is past any leap second.
  EXPECT_FALSE(Timestamp::from_unix(0, 1'000'000'000));    // second 0 cannot be a leap second
  EXPECT_FALSE(Timestamp::from_unix(59, 2'000'000'000));
  EXPECT_EQ(at(59, 1'000'000'000).to_rfc3339(), "1970-01-01T00:00:60+00:00");
  EXPECT_EQ(at(-1, 1'999'999'999).to_rfc3339(), "1969-12-31T23:59:60.999999999+00:00");
  EXPECT_TRUE(at(59, 1'000'000'000).is_leap_second());
  EXPECT_FALSE(at(59, 999'999'999).is_leap_second());
}

// min_value is midnight on the first day of kMinYear; max_value is the final leap-second
// nanosecond of kMaxYear, 23:59:60.999999999.
TEST(Timestamp, RangeEnds) {
  const Timestamp min = Timestamp::min_value();
  const Timestamp max = Timestamp::max_value();
  EXPECT_EQ(min.to_rfc3339(), "-262143-01-01T00:00:00+00:00");
  EXPECT_EQ(max.to_rfc3339(), "+262142-12-31T23:59:60.999999999+00:00");
  EXPECT_EQ(Timestamp::from_unix(min.unix_seconds()), min);
  // One nanosecond before min_value is expressed as the previous second with 999'999'999
  // nanoseconds, and is refused.
  EXPECT_FALSE(Timestamp::from_unix(min.unix_seconds() - 1, 999'999'999));
  EXPECT_FALSE(Timestamp::from_unix(max.unix_seconds() + 1));
  EXPECT_FALSE(Timestamp::from_unix(kInt64Max));
  EXPECT_FALSE(Timestamp::from_unix(kInt64Min));
  EXPECT_FALSE(Timestamp::from_unix_millis(kInt64Max));
  EXPECT_FALSE(Timestamp::from_unix_millis(kInt64Min));
  // The last ordinary nanosecond of the range; to_rfc3339_z writes "Z" in place of "+00:00".
  EXPECT_EQ(civil(kMaxYear, 12, 31, 23, 59, 59, 999'999'999).to_rfc3339_z(),
            "+262142-12-31T23:59:59.999999999Z");
}

// Negative milliseconds floor toward the past: -1 ms is 23:59:59.999 and -1001 ms is 23:59:58.999,
// not 23:59:59.-001. unix_millis must return the input unchanged.
TEST(Timestamp, MillisecondsBothSidesOfTheEpoch) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  for (Case c : {Case{0, "1970-01-01T00:00:00+00:00"}, Case{-1, "1969-12-31T23:59:59.999+00:00"},
                 Case{-1000, "1969-12-31T23:59:59+00:00"},
                 Case{-1001, "1969-12-31T23:59:58.999+00:00"},
                 Case{1'714'566'896'789, "2024-05-01T12:34:56.789+00:00"}}) {
    auto ts = Timestamp::from_unix_millis(c.millis);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->to_rfc3339(), c.text);
    EXPECT_EQ(ts->unix_millis(), c.millis);
  }
  const Timestamp ts = at(1'714'566'896, 789'654'321);
  EXPECT_EQ(ts.unix_seconds(), 1'714'566'896);
  EXPECT_EQ(ts.subsec_nanos(), 789'654'321u);
  // 789'654'321 ns gives 789 ms: sub-millisecond digits are cut.
  EXPECT_EQ(ts.unix_millis(), 1'714'566'896'789);  // dropped, not rounded
}

// civil() shows the leap-second encoding as second 60 with the excess nanoseconds: 1'250'000'000
// becomes second 60 and 250'000'000 ns.
TEST(Timestamp, CivilBreakdown) {
  EXPECT_EQ(at(1'714'566'896, 789'000'000).civil(),
            (CivilTime{2024, 5, 1, 12, 34, 56, 789'000'000}));
  EXPECT_EQ(at(-1, 500'000'000).civil(), (CivilTime{1969, 12, 31, 23, 59, 59, 500'000'000}));
  EXPECT_EQ(at(k2016_12_31T23_59_59, 1'250'000'000).civil(),
            (CivilTime{2016, 12, 31, 23, 59, 60, 250'000'000}));
  EXPECT_EQ(Timestamp::min_value().civil(), (CivilTime{kMinYear, 1, 1, 0, 0, 0, 0}));

  // Building from civil second 60 and from Unix seconds with excess nanoseconds must give the same
  // value.
  EXPECT_EQ(civil(2016, 12, 31, 23, 59, 60, 250'000'000),
            at(k2016_12_31T23_59_59, 1'250'000'000));
  EXPECT_EQ(civil(2024, 1, 2, 3, 4, 5), at(k2024_01_02T03_04_05));
  // In civil form the nanosecond field stays below a billion because second 60 carries the leap;
  // second 61, hour 24, minute 60 and a year past kMaxYear are refused too.
  const CivilTime refused[] = {
      {2024, 2, 30, 0, 0, 0, 0},  {2024, 13, 1, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0},  {2024, 1, 1, 0, 60, 0, 0},
      {2024, 1, 1, 0, 0, 61, 0},  {2024, 1, 1, 0, 0, 0, 1'000'000'000},
      {kMaxYear + 1, 1, 1, 0, 0, 0, 0},
  };
  for (const CivilTime& c : refused) {
    EXPECT_FALSE(Timestamp::from_civil(c)) << c.year << "-" << c.month << "-" << c.day;
  }
}

// date() of a leap-second instant stays on the day it ends (2016-12-31), and midnight of the first
// valid date is min_value.
TEST(Timestamp, DateAndMidnight) {
  const Date date = *Date::from_ymd(2024, 3, 5);
  EXPECT_EQ(Timestamp::midnight(date).to_rfc3339(), "2024-03-05T00:00:00+00:00");
  EXPECT_EQ(Timestamp::midnight(date).date(), date);
  EXPECT_EQ(civil(2024, 3, 5, 23, 59, 59, 999'999'999).date(), date);
  EXPECT_EQ(at(-1).date(), *Date::from_ymd(1969, 12, 31));
  EXPECT_EQ(at(k2016_12_31T23_59_59, 1'500'000'000).date(), *Date::from_ymd(2016, 12, 31));
  EXPECT_EQ(Timestamp::midnight(*Date::from_ymd(kMinYear, 1, 1)), Timestamp::min_value());
}

// The leap second orders after 23:59:59.999999999 and before the next midnight, and the epoch lies
// strictly between the range ends.
TEST(Timestamp, OrderingPlacesTheLeapSecondBetweenItsNeighbours) {
  const Timestamp before = at(k2016_12_31T23_59_59, 999'999'999);
  const Timestamp leap = at(k2016_12_31T23_59_59, 1'000'000'000);
  const Timestamp after = at(k2016_12_31T23_59_59 + 1);
  EXPECT_LT(before, leap);
  EXPECT_LT(leap, after);
  EXPECT_LT(Timestamp::min_value(), Timestamp());
  EXPECT_LT(Timestamp(), Timestamp::max_value());
}

// checked_add_* returns empty when the result would overflow or leave the range, and borrows
// across seconds: 03:04:05 minus 5'000'000'001 ns is 03:03:59.999999999. Adding int64 max or min
// nanoseconds to the epoch gives the 2262 and 1677 instants that bound an int64 count of
// nanoseconds.
TEST(Timestamp, CheckedAddition) {
  const Timestamp base = at(k2024_01_02T03_04_05);
  EXPECT_EQ(base.checked_add_seconds(86'400)->to_rfc3339(), "2024-01-03T03:04:05+00:00");
  EXPECT_EQ(base.checked_add_seconds(-4 * 3600)->to_rfc3339(), "2024-01-01T23:04:05+00:00");
  EXPECT_EQ(base.checked_add_millis(1'500)->to_rfc3339(), "2024-01-02T03:04:06.500+00:00");
  EXPECT_EQ(base.checked_add_millis(-1)->to_rfc3339(), "2024-01-02T03:04:04.999+00:00");
  EXPECT_EQ(base.checked_add_nanos(-5'000'000'001)->to_rfc3339(),
            "2024-01-02T03:03:59.999999999+00:00");
  EXPECT_EQ(Timestamp().checked_add_nanos(kInt64Max)->to_rfc3339(),
            "2262-04-11T23:47:16.854775807+00:00");
  EXPECT_EQ(Timestamp().checked_add_nanos(kInt64Min)->to_rfc3339(),
            "1677-09-21T00:12:43.145224192+00:00");
  // POSIX seconds: stepping over a leap second does not land in it.
  EXPECT_EQ(at(k2016_12_31T23_59_59, 500'000'000).checked_add_seconds(1)->to_rfc3339(),
            "2017-01-01T00:00:00.500+00:00");

  // Offsets too large to convert to nanoseconds, or results outside the range, both give an empty
  // result.
  EXPECT_FALSE(base.checked_add_seconds(kInt64Max));
  EXPECT_FALSE(base.checked_add_seconds(kInt64Min));
  EXPECT_FALSE(base.checked_add_millis(kInt64Max));
  EXPECT_FALSE(base.checked_add_millis(kInt64Min));
  EXPECT_FALSE(Timestamp::max_value().checked_add_seconds(kInt64Max));
  EXPECT_FALSE(Timestamp::min_value().checked_add_nanos(-1));
  EXPECT_FALSE(Timestamp::max_value().checked_add_nanos(1));
  // One nanosecond past the last ordinary instant is refused even though max_value lies beyond it
  // as a leap second: addition moves on POSIX seconds and does not enter a leap second from
  // outside.
  EXPECT_FALSE(civil(kMaxYear, 12, 31, 23, 59, 59, 999'999'999).checked_add_nanos(1));
  // From min_value, one nanosecond keeps the seconds and sets the fraction to 1.
  EXPECT_EQ(Timestamp::min_value().checked_add_nanos(1)->subsec_nanos(), 1u);
}

// From inside a leap second the leap counts as one full second: 23:59:60.5 plus 0.5 s is midnight,
// minus 0.6 s is 23:59:59.9, and plus 86'400 s lands at 23:59:59.5 the next day, one clock second
// short.
TEST(Timestamp, AdditionFromInsideALeapSecondCountsItAsAFullSecond) {
  const Timestamp leap = at(k2016_12_31T23_59_59, 1'500'000'000);  // 23:59:60.5
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  for (Case c : {Case{0, "2016-12-31T23:59:60.500+00:00"},
                 Case{300'000'000, "2016-12-31T23:59:60.800+00:00"},
                 Case{-500'000'000, "2016-12-31T23:59:60+00:00"},
                 Case{500'000'000, "2017-01-01T00:00:00+00:00"},
                 Case{600'000'000, "2017-01-01T00:00:00.100+00:00"},
                 Case{1'000'000'000, "2017-01-01T00:00:00.500+00:00"},
                 Case{-600'000'000, "2016-12-31T23:59:59.900+00:00"},
                 Case{-1'000'000'000, "2016-12-31T23:59:59.500+00:00"},
                 Case{86'400'000'000'000, "2017-01-01T23:59:59.500+00:00"}}) {
    auto moved = leap.checked_add_nanos(c.nanos);
    ASSERT_TRUE(moved) << c.nanos;
    EXPECT_EQ(moved->to_rfc3339(), c.text) << c.nanos;
    // The moved value is later than the start exactly when the offset is positive; an offset of 0
    // leaves it equal.
    EXPECT_EQ(c.nanos > 0, *moved > leap) << c.nanos;
  }
  EXPECT_FALSE(Timestamp::max_value().checked_add_nanos(1));
  // max_value minus 1'999'999'999 ns is the whole second before the leap second,
  // 23:59:59.000000000.
  EXPECT_EQ(Timestamp::max_value().checked_add_nanos(-1'999'999'999)->to_rfc3339(),
            "+262142-12-31T23:59:59+00:00");
  EXPECT_FALSE(leap.checked_add_seconds(kInt64Max));
  EXPECT_FALSE(leap.checked_add_seconds(kInt64Min));
}

// ---- writer ----

TEST(TimestampWriter, FractionDigitsFollowThePrecision) {
  // The fraction uses the shortest of 0, 3, 6 or 9 digits that holds every non-zero digit:
  // 120'000'000 ns is ".120", 100'000 ns is ".000100".
  const Timestamp base = civil(2024, 3, 5, 14, 7, 9);
  struct Case {
    std::uint32_t nanos;
    const char* text;
  };
  for (Case c : {Case{0, "2024-03-05T14:07:09+00:00"},
                 Case{120'000'000, "2024-03-05T14:07:09.120+00:00"},
                 Case{1'000'000, "2024-03-05T14:07:09.001+00:00"},
                 Case{123'456'000, "2024-03-05T14:07:09.123456+00:00"},
                 Case{100'000, "2024-03-05T14:07:09.000100+00:00"},
                 Case{1, "2024-03-05T14:07:09.000000001+00:00"},
                 Case{999'999'999, "2024-03-05T14:07:09.999999999+00:00"}}) {
    auto ts = Timestamp::from_unix(base.unix_seconds(), c.nanos);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->to_rfc3339(), c.text);
    std::string z = c.text;
    // The offset "+00:00" is the last six characters of every expected text; the Z form swaps just
    // those.
    z.replace(z.size() - 6, 6, "Z");
    EXPECT_EQ(ts->to_rfc3339_z(), z);
  }
}

// The year sign rule of Date::to_string also applies inside full timestamps, in both writer forms.
TEST(TimestampWriter, YearsOutsideFourDigitsCarryASign) {
  EXPECT_EQ(civil(0, 1, 1).to_rfc3339(), "0000-01-01T00:00:00+00:00");
  EXPECT_EQ(civil(9999, 12, 31, 23, 59, 59).to_rfc3339(), "9999-12-31T23:59:59+00:00");
  EXPECT_EQ(civil(10000, 1, 1).to_rfc3339(), "+10000-01-01T00:00:00+00:00");
  EXPECT_EQ(civil(-1, 12, 31, 23, 59, 59).to_rfc3339_z(), "-0001-12-31T23:59:59Z");
  EXPECT_EQ(civil(-10000, 2, 29).to_rfc3339(), "-10000-02-29T00:00:00+00:00");
}

// ---- readers ----

TEST(ParseRfc3339, Accepted) {
  // Strict RFC 3339 still takes lower-case t and z, a space separator, -00:00, and fractions past
  // nine digits, cut to nine. Offsets move the date across day and year boundaries, and a local
  // :60 with an offset maps to the UTC leap second.
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {
      {"2024-03-05T16:07:09+02:00", "2024-03-05T14:07:09+00:00"},
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00+00:00"},
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02t03:04:05z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05-00:00", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05.1Z", "2024-01-02T03:04:05.100+00:00"},
      {"2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05.123456Z", "2024-01-02T03:04:05.123456+00:00"},
      {"2024-01-02T03:04:05.123456789999Z", "2024-01-02T03:04:05.123456789+00:00"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00+00:00"},
      {"2023-12-31T23:30:00-01:30", "2024-01-01T01:00:00+00:00"},
      {"2024-02-29T12:00:00+23:59", "2024-02-28T12:01:00+00:00"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00+00:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2017-01-01T00:59:60.5+01:00", "2016-12-31T23:59:60.500+00:00"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00"},
      {"0000-01-01T23:59:59-00:01", "0000-01-02T00:00:59+00:00"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999+00:00"},
      {"9999-12-31T23:59:60.999999999Z", "9999-12-31T23:59:60.999999999+00:00"},
      {"9999-12-31T23:59:59+01:00", "9999-12-31T22:59:59+00:00"},
  };
  // Catching here keeps one throwing case from aborting the rest of the table.
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(parse_rfc3339(c.text).to_rfc3339(), c.utc) << c.text;
    } catch (const TimeParseError& e) {
      ADD_FAILURE() << c.text << ": " << e.what();
    }
  }
}

// Each refusal reports the first fault met reading left to right, as one of four fixed messages; a
// valid-looking offset that pushes the UTC instant out of years 0 to 9999 counts as out of range.
TEST(ParseRfc3339, RefusedWithTheFaultText) {
  constexpr const char* kPremature = "premature end of input";
  constexpr const char* kInvalid = "input contains invalid characters";
  constexpr const char* kRange = "input is out of range";
  constexpr const char* kTrailing = "trailing input";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", kPremature},
      {"2024", kPremature},
      {"2024-01-02", kPremature},
      {"2024-01-02T03:04", kPremature},
      {"2024-01-02T03:04:05", kPremature},
      {"2024-01-02T03:04:05.", kPremature},
      {"2024-01-02T03:04:05+02", kPremature},
      {"2024-01-02T03:04:05+02:0", kPremature},
      {" 2024-01-02T03:04:05Z", kInvalid},
      {"24-01-02T03:04:05Z", kInvalid},
      {"+2024-01-02T03:04:05Z", kInvalid},
      {"2024-1-02T03:04:05Z", kInvalid},
      {"2024/01/02T03:04:05Z", kInvalid},
      {"2024-01-02_03:04:05Z", kInvalid},
      {"2024-01-02  03:04:05Z", kInvalid},
      {"2024-01-02T03:04:05.Z", kInvalid},
      {"2024-01-02T03:04:05+0200", kInvalid},
      {"2024-01-02T03:04:05UTC", kInvalid},
      {"2024-01-02T03:04:05 Z", kInvalid},
      {"2024-01-02T3:04:05Z", kInvalid},
      {std::string("2024-01-02T03:04:05\0Z", 21), kInvalid},
      {"2024-13-01T00:00:00Z", kRange},
      {"2024-00-01T00:00:00Z", kRange},
      {"2024-01-00T00:00:00Z", kRange},
      {"2024-02-30T00:00:00Z", kRange},
      {"2023-02-29T00:00:00Z", kRange},
      {"1900-02-29T00:00:00Z", kRange},
      {"2024-04-31T00:00:00Z", kRange},
      {"2024-01-01T24:00:00Z", kRange},
      {"2024-01-01T23:60:00Z", kRange},
      {"2024-01-01T23:59:61Z", kRange},
      {"2024-01-01T00:00:00+24:00", kRange},
      {"2024-01-01T00:00:00-00:60", kRange},
      // The UTC instant must keep a four-digit year, whatever the local one.
      {"0000-01-01T00:00:00+00:01", kRange},
      {"9999-12-31T23:59:59-23:59", kRange},
      {"9999-12-31T23:00:00-05:00", kRange},
      {"2024-13-01", kRange},  // a bad field is reported before the missing rest
      {"2024-01-02T03:04:05Z ", kTrailing},
      {"2024-01-02T03:04:05Zx", kTrailing},
      {"2024-01-02T03:04:05+00:00x", kTrailing},
      {"2024-01-02T03:04:05+00:000", kTrailing},
  };
  // parse_error turns an unexpected acceptance into "<accepted>", so it shows in the failure
  // output.
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// parse_datetime_text returns an empty result instead of throwing and accepts more: offsets
// without a colon, "UTC" in any case, trailing white space after a zone, and zone-less text (space
// or upper-case T) read as UTC.
TEST(ParseDatetimeText, AcceptedForms) {
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {
      // RFC 3339, read leniently.
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02t03:04:05z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05Z", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05+02:00", "2024-01-02T01:04:05+00:00"},
      {"2024-01-02T03:04:05+0200", "2024-01-02T01:04:05+00:00"},
      {"2024-01-02T03:04:05-0130", "2024-01-02T04:34:05+00:00"},
      {"2024-01-02T03:04:05UTC", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05.25uTc", "2024-01-02T03:04:05.250+00:00"},
      {"2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789+00:00"},
      {"2024-01-02T03:04:05Z \t\r\n", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05+00:00  ", "2024-01-02T03:04:05+00:00"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      // SQLite's text and the T form, taken as UTC.
      {"2024-01-02 03:04:05", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02 03:04:05.5", "2024-01-02T03:04:05.500+00:00"},
      {"2024-01-02 03:04:05.123456789", "2024-01-02T03:04:05.123456789+00:00"},
      {"2024-01-02T03:04:05", "2024-01-02T03:04:05+00:00"},
      {"2024-01-02T03:04:05.123456", "2024-01-02T03:04:05.123456+00:00"},
      {"2016-12-31 23:59:60", "2016-12-31T23:59:60+00:00"},
  };
  for (const Case& c : cases) {
    auto ts = parse_datetime_text(c.text);
    ASSERT_TRUE(ts) << c.text;
    EXPECT_EQ(ts->to_rfc3339(), c.utc) << c.text;
  }
}

// White space is allowed only after a zone, fractions past nine digits only with a zone, and only
// four-digit unsigned years, so signed or five-digit years are refused as are zone names other
// than Z and UTC.
TEST(ParseDatetimeText, RefusedTexts) {
  const char* refused[] = {
      "",
      "2024-01-02",
      "03:04:05",
      " 2024-01-02 03:04:05",
      "2024-01-02 03:04:05 ",  // white space is allowed only after an offset
      "2024-01-02t03:04:05",   // lower-case t needs an offset
      "2024-01-02  03:04:05",
      "2024-01-02 03:04:05.",
      "2024-01-02 03:04:05.1234567890",  // ten digits without an offset
      "2024-01-02T03:04:05+02",
      "2024-01-02T03:04:05+2:00",
      "2024-01-02T03:04:05 Z",
      "2024-01-02T03:04:05GMT",
      "2024-01-02T03:04:05UT",
      "2024-01-02T03:04:05Zjunk",
      "2024-01-02T03:04:05Z x",
      "2024-02-30 00:00:00",
      "2024-01-01 24:00:00",
      "2024-01-01T00:00:00+24:00",
      "+262143-01-01T00:00:00Z",
      "20240102T030405Z",
      "+10000-01-01T00:00:00+00:00",
      "-0001-12-31T23:59:00Z",
      "0000-01-01T00:00:00+00:01",
      "9999-12-31T23:59:59-23:59",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_datetime_text(text)) << text;
}

// Values whose year falls outside 0 to 9999 are written with a sign or five or more digits, which
// this reader refuses; every other value, including a leap second with 7 ns, must read back equal
// from both writer forms and from parse_rfc3339.
TEST(ParseDatetimeText, ReadsBackWhatTheWriterWrites) {
  const std::vector<Timestamp> values = {
      Timestamp(),
      at(k2024_01_02T03_04_05, 120'000'000),
      at(k2024_01_02T03_04_05, 123'456'000),
      at(k2024_01_02T03_04_05, 1),
      at(-1, 999'999'999),
      at(k2016_12_31T23_59_59, 1'000'000'007),
      civil(10000, 1, 1),
      civil(-1, 12, 31, 23, 59, 59),
      Timestamp::min_value(),
      Timestamp::max_value(),
  };
  for (const Timestamp& ts : values) {
    // The year comes from civil() because the sign rule depends on the calendar year, not on the
    // Unix seconds.
    const auto year = ts.civil().year;
    if (year < 0 || year > 9999) {
      EXPECT_FALSE(parse_datetime_text(ts.to_rfc3339())) << ts.to_rfc3339();
      continue;
    }
    EXPECT_EQ(parse_datetime_text(ts.to_rfc3339()), ts) << ts.to_rfc3339();
    EXPECT_EQ(parse_datetime_text(ts.to_rfc3339_z()), ts) << ts.to_rfc3339_z();
    EXPECT_EQ(parse_rfc3339(ts.to_rfc3339()), ts);
  }
}

// parse_date accepts an optional leading sign ("-0000" is year 0), but a signed year still needs
// at least four digits. An over-long digit string reports a range error rather than overflowing,
// and any character after the day is trailing input.
TEST(ParseDate, AcceptedAndRefused) {
  EXPECT_EQ(parse_date("2024-02-29"), *Date::from_ymd(2024, 2, 29));
  EXPECT_EQ(parse_date("+2024-01-02"), *Date::from_ymd(2024, 1, 2));
  EXPECT_EQ(parse_date("-0000-01-01"), *Date::from_ymd(0, 1, 1));
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "premature end of input"},
      {"+", "premature end of input"},
      {"2024-01", "premature end of input"},
      {"2024-01-0", "premature end of input"},
      {"2024-1-01", "input contains invalid characters"},
      {" 2024-01-01", "input contains invalid characters"},
      {"20240101", "input contains invalid characters"},
      {"2024/01/01", "input contains invalid characters"},
      {"+123-01-01", "input contains invalid characters"},
      {"24-01-01", "input contains invalid characters"},
      {"2024-02-30", "input is out of range"},
      {"2023-02-29", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"2024-00-10", "input is out of range"},
      {"2024-01-00", "input is out of range"},
      {"+262143-01-01", "input is out of range"},
      {"-262144-12-31", "input is out of range"},
      {"+99999999999999999999999-01-01", "input is out of range"},
      {"2024-01-01 ", "trailing input"},
      {"2024-01-01T00:00:00", "trailing input"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_error(c.text), c.error) << c.text;
}

// ---- clocks ----

TEST(Clock, FixedClockIsSetAndMoved) {
  // FixedClock returns whatever it was set to; advance_* throws TimeRangeError on overflow and
  // leaves the time unchanged, as the check after the first throw shows. A default FixedClock
  // reads the epoch.
  FixedClock clock(at(k2024_01_02T03_04_05));
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now(), at(k2024_01_02T03_04_05));
  clock.advance_seconds(60);
  EXPECT_EQ(clock.now().to_rfc3339(), "2024-01-02T03:05:05+00:00");
  clock.advance_nanos(-1);
  EXPECT_EQ(clock.now().to_rfc3339(), "2024-01-02T03:05:04.999999999+00:00");
  clock.set(Timestamp::max_value());
  EXPECT_THROW(clock.advance_nanos(1), TimeRangeError);
  EXPECT_EQ(clock.now(), Timestamp::max_value());
  EXPECT_THROW(clock.advance_seconds(kInt64Min), TimeRangeError);
  EXPECT_EQ(FixedClock().now(), Timestamp());
}

// default_clock() must be a SystemClock whose reading is within 5 s of std::chrono::system_clock,
// a margin that tolerates a slow test machine.
TEST(Clock, SystemClockFollowsTheRealTime) {
  const auto reference = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const Timestamp now = default_clock().now();
  EXPECT_NE(dynamic_cast<const SystemClock*>(&default_clock()), nullptr);
  EXPECT_LE(std::llabs(now.unix_millis() - reference), 5'000);
}

}  // namespace
}  // namespace veltrane::base
