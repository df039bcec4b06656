// Reads one decimal operation per line from stdin and prints one result line each, for the
// Python oracle test:
//   parse TEXT              the value's text, or ERR and the parser's description
//   add|sub|mul|div A B     the result's text, or ERR and the exception text
//   round A PLACES MODE     round_dp
//   rescale A SCALE MODE    rescale, or "ERR out of range"
//   cmp A B                 -1, 0 or 1
// MODE is HalfUp, HalfDown, Up, Down or HalfEven.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "base/decimal.h"

namespace {

using veltrane::base::Decimal;
using veltrane::base::DecimalError;
using veltrane::base::Rounding;

std::optional<Rounding> parse_mode(const std::string& name) {
  if (name == "HalfUp") return Rounding::HalfUp;
  if (name == "HalfDown") return Rounding::HalfDown;
  if (name == "Up") return Rounding::Up;
  if (name == "Down") return Rounding::Down;
  if (name == "HalfEven") return Rounding::HalfEven;
  return std::nullopt;
}

std::optional<uint32_t> parse_count(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  uint32_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(ch - '0');
  }
  return value;
}

std::string run(const std::string& line) {
  const auto space = line.find(' ');
  const std::string op = line.substr(0, space);
  if (op == "parse") {
    std::string error;
    const auto d = Decimal::parse(space == std::string::npos ? "" : line.substr(space + 1), &error);
    return d ? d->to_string() : "ERR " + error;
  }

  std::istringstream in(space == std::string::npos ? "" : line.substr(space + 1));
  std::string a_text;
  std::string b_text;
  std::string c_text;
  in >> a_text >> b_text >> c_text;
  std::string error;
  const auto a = Decimal::parse(a_text, &error);
  if (!a) return "ERR bad operand: " + error;

  if (op == "round" || op == "rescale") {
    const auto places = parse_count(b_text);
    const auto mode = parse_mode(c_text);
    if (!places || !mode) return "ERR bad arguments";
    if (op == "round") return a->round_dp(*places, *mode).to_string();
    const auto r = a->rescale(*places, *mode);
    return r ? r->to_string() : "ERR out of range";
  }

  const auto b = Decimal::parse(b_text, &error);
  if (!b) return "ERR bad operand: " + error;
  try {
    if (op == "add") return (*a + *b).to_string();
    if (op == "sub") return (*a - *b).to_string();
    if (op == "mul") return (*a * *b).to_string();
    if (op == "div") return (*a / *b).to_string();
    if (op == "cmp") return std::to_string(Decimal::compare(*a, *b));
  } catch (const DecimalError& e) {
    return std::string("ERR ") + e.what();
  }
  return "ERR unknown operation";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    out += run(line);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
