// Answers Unicode questions for the Python oracle test, many per run.
//
// First output line: "version <unicode version>". Then, for each input line holding a text
// as code points in hexadecimal separated by blanks, one line of tab-separated fields:
//   lower-cased text, upper-cased text (each as hex code points separated by blanks),
// and for a text of exactly one code point also its general category and the flags
// numeric, alphabetic and white space (0 or 1). A line that is not such a text gets "error".
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace {

using veltrane::base::append_utf8;
using veltrane::base::decode_utf8;

bool parse_code_points(std::string_view line, std::vector<char32_t>& out) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(line.data() + pos, line.data() + line.size(), value, 16);
    if (ec != std::errc() || value > 0x10FFFF) return false;
    out.push_back(static_cast<char32_t>(value));
    pos = static_cast<std::size_t>(end - line.data());
  }
  return !out.empty();
}

void write_code_points(std::string& out, std::string_view utf8) {
  std::size_t pos = 0;
  bool first = true;
  char buffer[8];
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const auto c = decode_utf8(utf8, pos);
    // Invalid bytes cannot come out of valid input; show them apart if they ever do.
    const std::uint32_t value =
        c ? static_cast<std::uint32_t>(*c) : 0x80000000u | static_cast<unsigned char>(utf8[start]);
    if (!first) out.push_back(' ');
    first = false;
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    (void)ec;
    out.append(buffer, end);
  }
}

}  // namespace

int main() {
  namespace base = veltrane::base;
  std::ios::sync_with_stdio(false);
  std::string out = "version " + std::string(base::unicode_version()) + "\n";
  std::string line;
  std::vector<char32_t> code_points;
  while (std::getline(std::cin, line)) {
    code_points.clear();
    if (!parse_code_points(line, code_points)) {
      out += "error\n";
      continue;
    }
    std::string text;
    for (char32_t c : code_points) append_utf8(text, c);
    write_code_points(out, base::to_lower(text));
    out.push_back('\t');
    write_code_points(out, base::to_upper(text));
    if (code_points.size() == 1) {
      const char32_t c = code_points[0];
      out.push_back('\t');
      out += base::general_category_name(base::general_category(c));
      out += base::is_numeric(c) ? "\t1" : "\t0";
      out += base::is_alphabetic(c) ? "\t1" : "\t0";
      out += base::is_white_space(c) ? "\t1" : "\t0";
    }
    out.push_back('\n');
    if (out.size() > (1u << 20)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out;
  return std::cout.good() ? 0 : 1;
}
