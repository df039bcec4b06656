// Readers for date and date-time texts. One scanner serves the strict RFC 3339 reader, the
// lenient stored-value reader and the date reader, so they agree on every shared field.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/time.h"

namespace veltrane::base {
namespace {

enum class Fault { kNone, kPremature, kInvalid, kRange, kTrailing };

const char* fault_text(Fault fault) {
  switch (fault) {
    case Fault::kPremature:
      return "premature end of input";
    case Fault::kInvalid:
      return "input contains invalid characters";
    case Fault::kRange:
      return "input is out of range";
    case Fault::kTrailing:
      return "trailing input";
    case Fault::kNone:
      break;
  }
  return "";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct Fields {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;
  std::int64_t offset_seconds = 0;  // local time minus UTC
};

// Reads left to right; the first fault sticks and every later step then fails at once.
// Field ranges are checked as soon as a field is complete, so "2024-13-01T..." is out of
// range however the rest reads.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  Fault fault() const { return fault_; }
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }

  bool fail(Fault fault) {
    if (fault_ == Fault::kNone) fault_ = fault;
    return false;
  }

  // Takes one character out of `accepted`.
  bool one_of(std::string_view accepted) {
    if (fault_ != Fault::kNone) return false;
    if (at_end()) return fail(Fault::kPremature);
    if (accepted.find(peek()) == std::string_view::npos) return fail(Fault::kInvalid);
    ++pos_;
    return true;
  }

  bool literal(char c) { return one_of(std::string_view(&c, 1)); }

  // Exactly `count` digits, at most `max`.
  bool fixed(int count, unsigned max, unsigned& out) {
    if (fault_ != Fault::kNone) return false;
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return fail(Fault::kPremature);
      if (!is_digit(peek())) return fail(Fault::kInvalid);
      value = value * 10 + static_cast<unsigned>(peek() - '0');
      ++pos_;
    }
    if (value > max) return fail(Fault::kRange);
    out = value;
    return true;
  }

  // Four digits, or (when allowed) a sign and at least four digits.
  bool year(bool allow_signed, std::int64_t& out) {
    if (fault_ != Fault::kNone) return false;
    if (at_end()) return fail(Fault::kPremature);
    if (!allow_signed || (peek() != '+' && peek() != '-')) {
      unsigned value = 0;
      if (!fixed(4, 9999, value)) return false;
      out = value;
      return true;
    }
    const bool negative = peek() == '-';
    ++pos_;
    std::int64_t value = 0;
    int digits = 0;
    while (!at_end() && is_digit(peek())) {
      // Saturate: anything this large is out of range anyway.
      if (value <= kMaxYear) value = value * 10 + (peek() - '0');
      ++digits;
      ++pos_;
    }
    if (digits < 4) return fail(at_end() ? Fault::kPremature : Fault::kInvalid);
    out = negative ? -value : value;
    if (out < kMinYear || out > kMaxYear) return fail(Fault::kRange);
    return true;
  }

  // Digits after the point; the first nine count and the rest, up to `max_digits` (0 for no
  // limit), are dropped.
  bool fraction(int max_digits, std::uint32_t& nanos) {
    if (fault_ != Fault::kNone) return false;
    if (at_end()) return fail(Fault::kPremature);
    if (!is_digit(peek())) return fail(Fault::kInvalid);
    std::uint32_t value = 0;
    int digits = 0;
    while (!at_end() && is_digit(peek())) {
      if (max_digits != 0 && digits == max_digits) return fail(Fault::kInvalid);
      if (digits < 9) value = value * 10 + static_cast<std::uint32_t>(peek() - '0');
      ++digits;
      ++pos_;
    }
    for (int i = digits; i < 9; ++i) value *= 10;
    nanos = value;
    return true;
  }

  // Case-insensitive match of an ASCII word; consumes it only when it matches whole.
  bool word_ci(std::string_view word) {
    if (fault_ != Fault::kNone || text_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (ascii_lower(text_[pos_ + i]) != word[i]) return false;
    }
    pos_ += word.size();
    return true;
  }

  void skip_space() {
    while (!at_end() && is_space(peek())) ++pos_;
  }

  bool finish() {
    if (fault_ != Fault::kNone) return false;
    if (!at_end()) return fail(Fault::kTrailing);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  Fault fault_ = Fault::kNone;
};

bool read_date(Scanner& in, bool allow_signed_year, Fields& f) {
  if (!in.year(allow_signed_year, f.year) || !in.literal('-') || !in.fixed(2, 12, f.month) ||
      !in.literal('-') || !in.fixed(2, 31, f.day)) {
    return false;
  }
  if (f.month == 0 || f.day == 0 || f.day > days_in_month(f.year, f.month)) {
    return in.fail(Fault::kRange);
  }
  return true;
}

bool read_time(Scanner& in, Fields& f) {
  return in.fixed(2, 23, f.hour) && in.literal(':') && in.fixed(2, 59, f.minute) &&
         in.literal(':') && in.fixed(2, 60, f.second);
}

bool read_optional_fraction(Scanner& in, int max_digits, Fields& f) {
  if (in.fault() != Fault::kNone) return false;
  if (in.at_end() || in.peek() != '.') return true;
  in.literal('.');
  return in.fraction(max_digits, f.nanos);
}

// A sign, hours and minutes; the colon between them is required unless `colon_optional`.
bool read_numeric_offset(Scanner& in, bool colon_optional, Fields& f) {
  if (in.fault() != Fault::kNone) return false;
  const bool negative = !in.at_end() && in.peek() == '-';
  if (!in.one_of("+-")) return false;
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!in.fixed(2, 23, hours)) return false;
  if (!colon_optional || (!in.at_end() && in.peek() == ':')) {
    if (!in.literal(':')) return false;
  }
  if (!in.fixed(2, 59, minutes)) return false;
  const std::int64_t offset = hours * 3600 + minutes * 60;
  f.offset_seconds = negative ? -offset : offset;
  return true;
}

std::optional<Timestamp> to_timestamp(const Fields& f) {
  const auto date = Date::from_ymd(f.year, f.month, f.day);
  if (!date) return std::nullopt;
  // Offsets are whole minutes, so second 59 of a local minute is second 59 of a UTC minute
  // and a leap second keeps its place.
  const bool leap = f.second == 60;
  const std::int64_t local = date->days_since_epoch() * 86'400 + f.hour * 3600 + f.minute * 60 +
                             (leap ? 59 : f.second);
  auto at = Timestamp::from_unix(local - f.offset_seconds, f.nanos + (leap ? 1'000'000'000u : 0u));
  // An offset can carry a local year 9999 or 0000 into a UTC year no text of the engine holds.
  if (at && !at->has_four_digit_year()) return std::nullopt;
  return at;
}

// Form 1 of the stored forms: RFC 3339 with a lenient separator and offset.
std::optional<Timestamp> read_lenient_rfc3339(std::string_view text) {
  Scanner in(text);
  Fields f;
  if (!read_date(in, true, f) || !in.one_of("Tt ") || !read_time(in, f) ||
      !read_optional_fraction(in, 0, f) || in.at_end()) {
    return std::nullopt;
  }
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.literal(in.peek());
  } else if (!in.word_ci("utc") && !read_numeric_offset(in, true, f)) {
    return std::nullopt;
  }
  in.skip_space();
  if (!in.finish()) return std::nullopt;
  return to_timestamp(f);
}

// Forms 2 to 5: a date and time without offset, taken as UTC.
std::optional<Timestamp> read_naive(std::string_view text) {
  Scanner in(text);
  Fields f;
  if (!read_date(in, true, f) || !in.one_of("T ") || !read_time(in, f) ||
      !read_optional_fraction(in, 9, f) || !in.finish()) {
    return std::nullopt;
  }
  return to_timestamp(f);
}

}  // namespace

Timestamp parse_rfc3339(std::string_view text) {
  Scanner in(text);
  Fields f;
  const bool read = read_date(in, false, f) && in.one_of("Tt ") && read_time(in, f) &&
                    read_optional_fraction(in, 0, f);
  if (read && !in.at_end() && (in.peek() == 'Z' || in.peek() == 'z')) {
    in.literal(in.peek());
  } else if (read) {
    read_numeric_offset(in, false, f);
  }
  if (!in.finish()) throw TimeParseError(fault_text(in.fault()));
  auto result = to_timestamp(f);
  if (!result) throw TimeParseError(fault_text(Fault::kRange));
  return *result;
}

std::optional<Timestamp> parse_datetime_text(std::string_view text) {
  if (auto ts = read_lenient_rfc3339(text)) return ts;
  return read_naive(text);
}

Date parse_date(std::string_view text) {
  Scanner in(text);
  Fields f;
  if (!read_date(in, true, f) || !in.finish()) throw TimeParseError(fault_text(in.fault()));
  auto date = Date::from_ymd(f.year, f.month, f.day);
  if (!date) throw TimeParseError(fault_text(Fault::kRange));
  return *date;
}

}  // namespace veltrane::base
