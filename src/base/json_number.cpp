/*
 * Turns doubles and integers into JSON number text. shortest_digits takes the digit string and
 * decimal-point position from std::to_chars' scientific output. append_double and
 * append_ecmascript_number each pick a positional or an exponent layout from that point and pass
 * the digits to append_positional or append_exponential. Integers are written straight through
 * std::to_chars.
 */
#include "base/json_number.h"

#include <charconv>
#include <cmath>

namespace veltrane::base::json {
namespace {

// Digits d1..dk with the point after `point` of them, without an exponent.
void append_positional(std::string& out, const ShortestDigits& d, bool whole_gets_fraction) {
  // All digits fall after the point, with -point zeros in front: digits "15" with point -2 give
  // "0.0015".
  if (d.point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else if (d.point >= d.count) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(d.point - d.count), '0');
    if (whole_gets_fraction) out.append(".0");
  } else {
    // The point falls inside the digits: "12345" with point 4 gives "1234.5".
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
  }
}

void append_exponential(std::string& out, const ShortestDigits& d, ExponentSign sign) {
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  // The exponent belongs to the first digit, one less than point: digits "15" with point -6 give
  // "1.5e-7".
  const int exponent = d.point - 1;
  if (exponent < 0) {
    out.push_back('-');
  } else if (sign == ExponentSign::kExplicit) {
    out.push_back('+');
  }
  // Only the magnitude is written here, because the sign (or its absence) was already chosen
  // above.
  append_unsigned(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

}  // namespace

ShortestDigits shortest_digits(double value) {
  ShortestDigits d;
  if (!std::isfinite(value)) return d;
  d.negative = std::signbit(value);
  if (value == 0) {
    d.digits[0] = '0';
    d.count = 1;
    d.point = 1;
    return d;
  }
  // Shortest scientific text, "d.ddde+XX": its mantissa digits are the shortest round-trip digits.
  char buf[32];
  // The magnitude is formatted so the buffer holds no sign. For 1234.5 the text is "1.2345e+03",
  // which yields digits "12345", exponent 3 and point 4.
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const char* p = buf;
  while (p < result.ptr && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  int exponent = 0;
  // This skips the 'e' and any '+'. A '-' is left in place so from_chars reads a negative
  // exponent.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
  d.point = exponent + 1;
  return d;
}

void append_double(std::string& out, double value, ExponentSign sign) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out.push_back('-');
  // Zero is checked after the sign is written, so negative zero becomes "-0.0".
  if (value == 0) {
    out.append("0.0");
    return;
  }
  const int exponent = d.point - 1;
  // 1e15 has exponent 15 and is written "1000000000000000.0", while 1e16 switches to "1e+16".
  // 0.00001 (exponent -5) stays positional.
  if (exponent >= -5 && exponent <= 15) {
    append_positional(out, d, true);
  } else {
    append_exponential(out, d, sign);
  }
}

bool append_ecmascript_number(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  // Both zeros return before the sign is looked at, so -0.0 also gives "0".
  if (value == 0) {
    out.push_back('0');
    return true;
  }
  const ShortestDigits d = shortest_digits(value);
  if (d.negative) out.push_back('-');
  // 1e21 has point 22 and becomes "1e+21". 0.000001 has point -5 and stays positional. 1e-7 has
  // point -6 and becomes "1e-7".
  if (d.point > -6 && d.point <= 21) {
    append_positional(out, d, false);
  } else {
    append_exponential(out, d, ExponentSign::kExplicit);
  }
  return true;
}

void append_unsigned(std::string& out, std::uint64_t value) {
  // Twenty bytes hold the widest uint64 value, which is 20 digits long.
  char buf[20];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_signed(std::string& out, std::int64_t value) {
  // Twenty bytes hold INT64_MIN, which is 19 digits plus the minus sign.
  char buf[20];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

}  // namespace veltrane::base::json
