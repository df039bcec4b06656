/*
 * Converts between calendar dates and day counts from 1970-01-01 with era arithmetic, and builds
 * Date and Timestamp on it. Floor division and modulo send negative days and seconds to the
 * earlier day, so instants before 1970 split the same way as later ones. Each factory checks its
 * input against bounds derived from kMinYear and kMaxYear and returns nullopt outside them, so the
 * private constructors and the accessors can assume values in range. A leap second is carried as
 * second 59 plus an extra billion nanoseconds through parsing, civil(), addition and formatting.
 */
#include "base/time.h"

namespace veltrane::base {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNanos = 1'000'000'000;

// Rounds toward negative infinity, unlike `/`: floor_div(-1, 86400) is -1, not 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Result takes the sign of `b`: floor_mod(-1, 60) is 59.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year eras of
// 146097 days so that negative years need no special case.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts February, and so any leap day, at the end of the year.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);                    // 0..399
  // Month index counted from March (March 0, February 11); April gives (153 + 2) / 5 = 31 days
  // before it.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;     // 0..365
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // 0..146096
  // Subtracting 719'468 makes 1970-01-01 day 0, as the static_asserts below check.
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct Ymd {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr Ymd civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const auto doe = static_cast<unsigned>(days - era * 146'097);
  // Removes the era's leap days before dividing by 365, so the last day of an era (doe 146096)
  // still gives year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, since the computed year starts in March.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t kMinDays = days_from_civil(kMinYear, 1, 1);
constexpr std::int64_t kMaxDays = days_from_civil(kMaxYear, 12, 31);
constexpr std::int64_t kMinSeconds = kMinDays * kSecondsPerDay;
// The last second of the last supported day; it ends in second 59, so max_value can hold a leap
// second.
constexpr std::int64_t kMaxSeconds = kMaxDays * kSecondsPerDay + kSecondsPerDay - 1;

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11'017);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

// Writes at least `width` digits, zero-padded on the left; wider values are not cut: 7 with width
// 2 is "07", 12345 with width 4 is "12345".
void append_digits(std::string& out, std::uint64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// Four digits for 0000..9999; otherwise a sign and at least four digits, so the text
// stays unambiguous and sorts sensibly within each sign.
void append_year(std::string& out, std::int64_t year) {
  // Years stay within kMinYear..kMaxYear, so negating cannot overflow; -44 gives "-0044" and 10000
  // gives "+10000".
  if (year < 0) {
    out += '-';
    append_digits(out, static_cast<std::uint64_t>(-year), 4);
  } else {
    if (year > 9999) out += '+';
    append_digits(out, static_cast<std::uint64_t>(year), 4);
  }
}

void append_date(std::string& out, std::int64_t year, unsigned month, unsigned day) {
  append_year(out, year);
  out += '-';
  append_digits(out, month, 2);
  out += '-';
  append_digits(out, day, 2);
}

}  // namespace

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// ---- Date ----

std::optional<Date> Date::from_ymd(std::int64_t year, unsigned month, unsigned day) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  // days_in_month returns 0 for a month outside 1..12, so this check rejects a bad month as well.
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Date(static_cast<std::int32_t>(year), month, day);
}

std::optional<Date> Date::from_days_since_epoch(std::int64_t days) {
  // Keeps the year within int32 before the cast below.
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  Ymd ymd = civil_from_days(days);
  return Date(static_cast<std::int32_t>(ymd.year), ymd.month, ymd.day);
}

std::int64_t Date::days_since_epoch() const { return days_from_civil(year_, month_, day_); }

std::string Date::to_string() const {
  std::string out;
  out.reserve(10);
  append_date(out, year_, month_, day_);
  return out;
}

// ---- Timestamp ----

std::optional<Timestamp> Timestamp::from_unix(std::int64_t seconds, std::uint32_t nanos) {
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
  // Nanoseconds from 1e9 up mark a leap second, allowed only on second 59; floor_mod makes second
  // -1 (1969-12-31T23:59:59) count as 59.
  if (nanos >= 2 * kNanosPerSecond) return std::nullopt;
  if (nanos >= kNanosPerSecond && floor_mod(seconds, 60) != 59) return std::nullopt;
  return Timestamp(seconds, nanos);
}

std::optional<Timestamp> Timestamp::from_unix_millis(std::int64_t millis) {
  // Floor splitting keeps nanos non-negative: -1 ms becomes second -1 with 999'000'000 ns.
  return from_unix(floor_div(millis, 1000),
                   static_cast<std::uint32_t>(floor_mod(millis, 1000)) * 1'000'000);
}

std::optional<Timestamp> Timestamp::from_civil(const CivilTime& civil) {
  auto date = Date::from_ymd(civil.year, civil.month, civil.day);
  if (!date || civil.hour > 23 || civil.minute > 59 || civil.second > 60 ||
      civil.nanos >= kNanosPerSecond) {
    return std::nullopt;
  }
  // 23:59:60.5 is stored as the seconds of 23:59:59 with 1'500'000'000 ns.
  const bool leap = civil.second == 60;
  const std::int64_t seconds = date->days_since_epoch() * kSecondsPerDay + civil.hour * 3600 +
                               civil.minute * 60 + (leap ? 59 : civil.second);
  return from_unix(seconds, civil.nanos + (leap ? kNanosPerSecond : 0));
}

Timestamp Timestamp::min_value() { return Timestamp(kMinSeconds, 0); }

Timestamp Timestamp::max_value() { return Timestamp(kMaxSeconds, 2 * kNanosPerSecond - 1); }

bool Timestamp::has_four_digit_year() const {
  // Half-open bounds: from 0000-01-01T00:00:00 up to but not including 10000-01-01.
  static constexpr std::int64_t kFirst = days_from_civil(0, 1, 1) * kSecondsPerDay;
  static constexpr std::int64_t kLast = days_from_civil(10000, 1, 1) * kSecondsPerDay;
  return seconds_ >= kFirst && seconds_ < kLast;
}

std::int64_t Timestamp::unix_millis() const { return seconds_ * 1000 + nanos_ / 1'000'000; }

CivilTime Timestamp::civil() const {
  // Floor division so -1 s lands on day -1 with second_of_day 86399.
  const std::int64_t days = floor_div(seconds_, kSecondsPerDay);
  const auto second_of_day = static_cast<unsigned>(seconds_ - days * kSecondsPerDay);
  const Ymd ymd = civil_from_days(days);
  CivilTime out;
  out.year = static_cast<std::int32_t>(ymd.year);
  out.month = ymd.month;
  out.day = ymd.day;
  out.hour = second_of_day / 3600;
  out.minute = second_of_day / 60 % 60;
  out.second = second_of_day % 60;
  out.nanos = nanos_;
  // The stored form is second 59 with 1e9 extra nanoseconds; it is shown as second 60 with the
  // extra removed.
  if (is_leap_second()) {
    out.second = 60;
    out.nanos -= kNanosPerSecond;
  }
  return out;
}

Date Timestamp::date() const {
  // Every timestamp's day lies within the supported dates.
  return *Date::from_days_since_epoch(floor_div(seconds_, kSecondsPerDay));
}

Timestamp Timestamp::midnight(const Date& date) {
  // A Date is always within the supported years, so its midnight needs no range check.
  return Timestamp(date.days_since_epoch() * kSecondsPerDay, 0);
}

std::optional<Timestamp> Timestamp::checked_add_seconds(std::int64_t seconds) const {
  return checked_add(seconds, 0);
}

std::optional<Timestamp> Timestamp::checked_add_millis(std::int64_t millis) const {
  // -1500 ms becomes -2 s plus 500'000'000 ns.
  return checked_add(floor_div(millis, 1000), floor_mod(millis, 1000) * 1'000'000);
}

std::optional<Timestamp> Timestamp::checked_add_nanos(std::int64_t nanos) const {
  return checked_add(0, nanos);
}

std::optional<Timestamp> Timestamp::checked_add(std::int64_t seconds, std::int64_t nanos) const {
  std::int64_t whole = 0;
  // Splits the nanoseconds into whole seconds and a fraction in 0..1e9-1; -1 ns becomes whole -1
  // (plus `seconds`) and a fraction of 999'999'999.
  if (__builtin_add_overflow(seconds, floor_div(nanos, kNanos), &whole)) return std::nullopt;
  const std::int64_t frac = floor_mod(nanos, kNanos);  // 0..1e9-1

  if (!is_leap_second()) {
    // With both parts below 1e9 at most one second carries over, and the result's nanos stay below
    // 1e9, so a sum never lands in a leap second.
    const std::int64_t sum_nanos = nanos_ + frac;  // below 2e9
    std::int64_t result = 0;
    if (__builtin_add_overflow(seconds_, whole, &result) ||
        __builtin_add_overflow(result, sum_nanos / kNanos, &result)) {
      return std::nullopt;
    }
    // from_unix repeats the range check on the new seconds.
    return from_unix(result, static_cast<std::uint32_t>(sum_nanos % kNanos));
  }

  // Position within the leap second plus the duration, as whole seconds and a fraction.
  const std::int64_t into_leap = nanos_ - kNanosPerSecond + frac;  // below 2e9
  std::int64_t carry = 0;
  // The header's example 23:59:60.5 + 1 s: into_leap is 5e8, carry 1, result seconds_ + 1 with 5e8
  // ns, which is 00:00:00.5; with -1 s, carry -1 gives seconds_ + 0, which is 23:59:59.5.
  if (__builtin_add_overflow(whole, into_leap / kNanos, &carry)) return std::nullopt;
  const auto rest = static_cast<std::uint32_t>(into_leap % kNanos);
  // A duration that stays within the leap second keeps the leap form.
  if (carry == 0) return Timestamp(seconds_, kNanosPerSecond + rest);
  // The leap second sits between seconds_ and seconds_ + 1: going forward past its end
  // continues from seconds_ + 1, going back past its start continues into seconds_.
  std::int64_t result = 0;
  if (__builtin_add_overflow(seconds_, carry > 0 ? carry : carry + 1, &result)) {
    return std::nullopt;
  }
  return from_unix(result, rest);
}

std::string Timestamp::format(std::string_view offset) const {
  const CivilTime c = civil();
  std::string out;
  out.reserve(36);
  append_date(out, c.year, c.month, c.day);
  out += 'T';
  append_digits(out, c.hour, 2);
  out += ':';
  append_digits(out, c.minute, 2);
  out += ':';
  append_digits(out, c.second, 2);
  // The fraction uses the fewest of 3, 6 or 9 digits that hold it exactly: 500'000'000 ns gives
  // ".500" and 123'000 ns gives ".000123".
  if (c.nanos != 0) {
    out += '.';
    if (c.nanos % 1'000'000 == 0) {
      append_digits(out, c.nanos / 1'000'000, 3);
    } else if (c.nanos % 1000 == 0) {
      append_digits(out, c.nanos / 1000, 6);
    } else {
      append_digits(out, c.nanos, 9);
    }
  }
  out += offset;
  return out;
}

std::string Timestamp::to_rfc3339() const { return format("+00:00"); }

std::string Timestamp::to_rfc3339_z() const { return format("Z"); }

}  // namespace veltrane::base
