#pragma once

#include <cstdint>
#include <string>

// Text forms of JSON numbers. Every double form starts from the shortest digit string that reads
// back as the same double (ties resolved towards the exact value, then to even); they differ only
// in where they switch to exponent notation.
namespace veltrane::base::json {

// The shortest round-trip digits of a finite double: the magnitude equals the integer written
// digits[0..count) times ten to the power (point - count). Zero is the single digit 0 with point 1.
struct ShortestDigits {
  char digits[17];
  int count = 0;
  int point = 0;
  bool negative = false;
};

// Non-finite values have no digits: the result then has count 0.
ShortestDigits shortest_digits(double value);

// Whether the exponent form marks a positive exponent with "+" ("1e+16") or not ("1e16").
enum class ExponentSign { kExplicit, kNegativeOnly };

// The JSON writers' double form: positional when the decimal exponent of the first digit is from
// -5 to 15, with ".0" when there is no fraction ("100.0", "0.00012"), else "1e+16", "1.5e-7".
// Zero is "0.0" or "-0.0". JSON has no NaN or infinity: those are written as null.
void append_double(std::string& out, double value, ExponentSign sign = ExponentSign::kExplicit);

// ECMAScript Number::toString, the number form of canonical JSON (RFC 8785): "1e+21", "0.000001",
// "1e-7", "100", both zeros "0". Returns false, appending nothing, for a non-finite value.
bool append_ecmascript_number(std::string& out, double value);

void append_unsigned(std::string& out, std::uint64_t value);
void append_signed(std::string& out, std::int64_t value);

}  // namespace veltrane::base::json
