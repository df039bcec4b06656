/*
 * Parses the lenient date-time and date texts of stored events with one forward Scanner over the
 * text. Each Scanner step consumes its part or throws a Failure holding one of four fixed
 * messages, which the public functions catch and copy into *error. The date and clock ranges are
 * checked only after end(), so a malformed tail is reported before an out-of-range value. The
 * local date and time are then turned into a UTC Timestamp by subtracting the zone offset.
 */
#include "core/events/event_time_text.h"

#include <cstdint>

#include "base/unicode.h"

namespace veltrane::core::events {
namespace {

constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTooLong = "trailing input";

// Far beyond any supported year, small enough that the arithmetic below cannot overflow.
constexpr std::int64_t kYearCap = 1'000'000'000;

struct Failure {
  std::string_view message;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  // Has no bounds check, so every caller tests at_end first.
  char peek() const { return text_[pos_]; }
  void advance(std::size_t n = 1) { pos_ += n; }
  std::string_view rest() const { return text_.substr(pos_); }

  void skip_space() {
    while (!at_end()) {
      std::size_t next = pos_;
      // decode_utf8 moves next past one code point; a failed decode or a character that is not
      // white space stops without consuming it.
      const auto c = base::decode_utf8(text_, next);
      if (!c || !base::is_white_space(*c)) return;
      pos_ = next;
    }
  }

  // Input that ends too soon gets "premature end of input"; any unexpected byte gets "input
  // contains invalid characters".
  [[noreturn]] void fail_here() const { throw Failure{at_end() ? kTooShort : kInvalid}; }

  void literal(char c) {
    if (at_end() || peek() != c) fail_here();
    advance();
  }

  // `min` to `max` digits, after optional white space.
  std::int64_t number(int min, int max) {
    skip_space();
    std::int64_t value = 0;
    int count = 0;
    while (count < max && !at_end() && peek() >= '0' && peek() <= '9') {
      // Once value reaches kYearCap, further digits are consumed but no longer added, so a long
      // run of digits cannot overflow.
      if (value < kYearCap) value = value * 10 + (peek() - '0');
      advance();
      ++count;
    }
    if (count < min) fail_here();
    return value;
  }

  // Up to four digits, or a sign and any number of them.
  std::int64_t year() {
    skip_space();
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      const bool negative = peek() == '-';
      advance();
      // A signed year takes at least one digit and, in effect, no upper limit on the digit count.
      const std::int64_t magnitude = number(1, 1 << 30);
      return negative ? -magnitude : magnitude;
    }
    // An unsigned year stops after four digits, so in "20245-01-01" the fifth digit then fails
    // literal('-') as an invalid character.
    return number(1, 4);
  }

  struct Ymd {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
  };

  Ymd date() {
    Ymd d{};
    d.year = year();
    skip_space();
    literal('-');
    d.month = number(1, 2);
    skip_space();
    literal('-');
    d.day = number(1, 2);
    return d;
  }

  // "." and one or more digits; the first nine count.
  std::uint32_t fraction() {
    // No point means no fraction: 0 nanoseconds.
    if (at_end() || peek() != '.') return 0;
    advance();
    if (at_end() || peek() < '0' || peek() > '9') fail_here();
    std::uint32_t nanos = 0;
    int count = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      if (count < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(peek() - '0');
        ++count;
      }
      advance();
    }
    // Pads to nanoseconds: ".5" gives count 1 and nanos 5, then 500,000,000.
    for (; count < 9; ++count) nanos *= 10;
    return nanos;
  }

  // The zone's offset east of UTC in seconds.
  std::int64_t zone() {
    skip_space();
    const std::string_view r = rest();
    // OR-ing 0x20 matches "UTC" in any letter case; it is tried before Z.
    if (r.size() >= 3 && (r[0] | 0x20) == 'u' && (r[1] | 0x20) == 't' && (r[2] | 0x20) == 'c') {
      advance(3);
      return 0;
    }
    if (at_end()) fail_here();
    if (peek() == 'Z' || peek() == 'z') {
      advance();
      return 0;
    }
    if (peek() != '+' && peek() != '-') fail_here();
    const bool west = peek() == '-';
    advance();
    const std::int64_t hours = two_digits();
    skip_space();
    // The colon is optional, so "+0530", "+05:30" and "+05 30" all give 19,800 seconds.
    if (!at_end() && peek() == ':') advance();
    skip_space();
    const std::int64_t minutes = two_digits();
    if (minutes > 59) throw Failure{kOutOfRange};
    const std::int64_t offset = hours * 3600 + minutes * 60;
    // The offset must stay under one day; "+23:59" (86,340 seconds) passes.
    if (offset >= 86400) throw Failure{kOutOfRange};
    return west ? -offset : offset;
  }

  void end() {
    skip_space();
    if (!at_end()) throw Failure{kTooLong};
  }

 private:
  std::int64_t two_digits() {
    std::int64_t value = 0;
    for (int i = 0; i < 2; ++i) {
      if (at_end() || peek() < '0' || peek() > '9') fail_here();
      value = value * 10 + (peek() - '0');
      advance();
    }
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

base::Date checked_date(const Scanner::Ymd& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) throw Failure{kOutOfRange};
  auto date =
      base::Date::from_ymd(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  if (!date) throw Failure{kOutOfRange};
  return *date;
}

}  // namespace

std::optional<base::Timestamp> parse_event_timestamp(std::string_view text, std::string* error) {
  try {
    Scanner s(text);
    const Scanner::Ymd ymd = s.date();
    // A separator must follow the date; at the end of the text this is "premature end of input".
    if (s.at_end()) s.fail_here();
    if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') s.fail_here();
    s.advance();
    const std::int64_t hour = s.number(1, 2);
    s.skip_space();
    s.literal(':');
    const std::int64_t minute = s.number(1, 2);
    s.skip_space();
    s.literal(':');
    const std::int64_t second = s.number(1, 2);
    std::uint32_t nanos = s.fraction();
    const std::int64_t offset = s.zone();
    s.end();

    // Second 60 passes here as a leap second; it is folded in below.
    if (hour > 23 || minute > 59 || second > 60) throw Failure{kOutOfRange};
    const base::Date date = checked_date(ymd);
    // Second 60 is held as second 59 with a whole extra second of nanoseconds; offsets are whole
    // minutes, so the UTC second is still the last of its minute.
    if (second == 60) nanos += 1'000'000'000;
    const std::int64_t local =
        date.days_since_epoch() * 86400 + hour * 3600 + minute * 60 + (second == 60 ? 59 : second);
    // Subtracting the offset gives UTC: 10:00 at "+02:00" becomes 08:00.
    auto at = base::Timestamp::from_unix(local - offset, nanos);
    if (!at) throw Failure{kOutOfRange};
    return at;
  } catch (const Failure& failure) {
    if (error) *error = failure.message;
    return std::nullopt;
  }
}

std::optional<base::Date> parse_event_date(std::string_view text, std::string* error) {
  try {
    Scanner s(text);
    const Scanner::Ymd ymd = s.date();
    // end() skips trailing white space, so "2024-01-02 " is accepted.
    s.end();
    return checked_date(ymd);
  } catch (const Failure& failure) {
    if (error) *error = failure.message;
    return std::nullopt;
  }
}

}  // namespace veltrane::core::events
