// UTC time: calendar dates, timestamps with nanoseconds, and their text forms.
//
// Supported years are -262143 to 262142 of the proleptic Gregorian calendar; every value of
// Date and Timestamp lies in that range, and every operation that could leave it is checked.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane::base {

inline constexpr std::int32_t kMinYear = -262143;
inline constexpr std::int32_t kMaxYear = 262142;

// A date or time text could not be read. what() is exactly one of
// "premature end of input", "input contains invalid characters", "input is out of range",
// "trailing input".
class TimeParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation would leave the supported range of years.
class TimeRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool is_leap_year(std::int64_t year);
// Days in `month` (1..12) of `year`; 0 for a month outside 1..12.
unsigned days_in_month(std::int64_t year, unsigned month);

// A calendar date (proleptic Gregorian).
class Date {
 public:
  // 1970-01-01.
  constexpr Date() = default;

  // nullopt unless the year is supported and the month and day exist.
  static std::optional<Date> from_ymd(std::int64_t year, unsigned month, unsigned day);
  // The date `days` days after 1970-01-01 (negative: before); nullopt outside the range.
  static std::optional<Date> from_days_since_epoch(std::int64_t days);

  std::int32_t year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned day() const { return day_; }

  // Days from 1970-01-01 to this date (negative before it).
  std::int64_t days_since_epoch() const;

  // "YYYY-MM-DD"; a year outside 0000..9999 carries a sign and at least four digits.
  std::string to_string() const;

  friend bool operator==(const Date&, const Date&) = default;
  friend std::strong_ordering operator<=>(const Date&, const Date&) = default;

 private:
  constexpr Date(std::int32_t year, unsigned month, unsigned day)
      : year_(year), month_(month), day_(day) {}

  // Member order makes the defaulted comparison chronological.
  std::int32_t year_ = 1970;
  unsigned month_ = 1;
  unsigned day_ = 1;
};

// A UTC time broken into its calendar fields. During a leap second `second` is 60.
struct CivilTime {
  std::int32_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;      // 0..60
  std::uint32_t nanos = 0;  // 0..999'999'999

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// An instant in UTC with nanosecond precision.
//
// Held as whole seconds since 1970-01-01T00:00:00Z (POSIX time, so every minute has 60
// seconds) and the nanoseconds into that second. A leap second, shown as second 60, is held
// as second 59 of its minute with 1'000'000'000 to 1'999'999'999 nanoseconds; that keeps the
// ordering chronological without a separate flag.
class Timestamp {
 public:
  // 1970-01-01T00:00:00Z.
  constexpr Timestamp() = default;

  // nullopt when out of range, when nanos >= 2e9, or when nanos >= 1e9 (a leap second) and
  // `seconds` is not second 59 of a minute.
  static std::optional<Timestamp> from_unix(std::int64_t seconds, std::uint32_t nanos = 0);
  static std::optional<Timestamp> from_unix_millis(std::int64_t millis);
  // nullopt when a field is invalid or the year unsupported; second 60 makes a leap second.
  static std::optional<Timestamp> from_civil(const CivilTime& civil);

  static Timestamp min_value();  // -262143-01-01T00:00:00Z
  static Timestamp max_value();  // 262142-12-31T23:59:60.999999999Z

  std::int64_t unix_seconds() const { return seconds_; }
  // Nanoseconds into unix_seconds(); 1e9 or more only during a leap second.
  std::uint32_t subsec_nanos() const { return nanos_; }
  // unix_seconds() * 1000 plus whole milliseconds of subsec_nanos(); a leap second thus
  // reads like the second after it.
  std::int64_t unix_millis() const;
  bool is_leap_second() const { return nanos_ >= kNanosPerSecond; }

  CivilTime civil() const;
  Date date() const;
  static Timestamp midnight(const Date& date);

  // Adds a duration; nullopt when the result leaves the supported range. A duration counts
  // POSIX seconds, so a sum never lands inside a leap second; when starting inside one, the
  // leap second counts as a full second (23:59:60.5 + 1s is 00:00:00.5, - 1s is 23:59:59.5).
  std::optional<Timestamp> checked_add_seconds(std::int64_t seconds) const;
  std::optional<Timestamp> checked_add_millis(std::int64_t millis) const;
  std::optional<Timestamp> checked_add_nanos(std::int64_t nanos) const;

  // "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits when the sub-second part is
  // non-zero, then "+00:00" (to_rfc3339) or "Z" (to_rfc3339_z).
  std::string to_rfc3339() const;
  std::string to_rfc3339_z() const;

  // Whether the UTC year has four digits (0000..9999): the instants a date-time text of the
  // engine can hold, so that texts sort as their instants do and SQLite's date functions read
  // them. Readers of date-time texts refuse the others.
  bool has_four_digit_year() const;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend std::strong_ordering operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

  constexpr Timestamp(std::int64_t seconds, std::uint32_t nanos)
      : seconds_(seconds), nanos_(nanos) {}
  std::optional<Timestamp> checked_add(std::int64_t seconds, std::int64_t nanos) const;
  std::string format(std::string_view offset) const;

  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

// Strict RFC 3339 date-time: YYYY-MM-DD, 'T', 't' or ' ', HH:MM:SS, an optional fraction
// (digits beyond nine are read and dropped), then 'Z', 'z' or +HH:MM / -HH:MM. Converted to
// UTC; second 60 is a leap second. Throws TimeParseError, "input is out of range" for an
// instant whose UTC year is not four digits.
Timestamp parse_rfc3339(std::string_view text);

// A stored date-time in any accepted form, tried in order: RFC 3339 read leniently (offset
// 'Z', "UTC" in any case, or ±HH:MM / ±HHMM; trailing white space allowed), then
// "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DDTHH:MM:SS", each with an optional fraction of 1..9
// digits, taken as UTC. nullopt when no form matches or the UTC year is not four digits.
std::optional<Timestamp> parse_datetime_text(std::string_view text);

// Exactly "YYYY-MM-DD" (or a signed year of at least four digits); nothing may follow.
// Throws TimeParseError.
Date parse_date(std::string_view text);

}  // namespace veltrane::base
