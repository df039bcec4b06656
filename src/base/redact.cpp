#include "base/redact.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/unicode.h"

namespace veltrane::base {
namespace {

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// The value of the `digits` hex digits at `at`, or nothing.
std::optional<unsigned> hex_at(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::optional<unsigned> digit = hex_digit(text[at + i]);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

// "\uXXXX" at `at` holding `unit`.
bool unicode_escape_at(std::string_view text, std::size_t at, unsigned unit) {
  return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' &&
         hex_at(text, at + 2, 4) == unit;
}

char short_escape(char32_t c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

// One character of the secret: its code point (if it decodes) and its bytes.
struct Character {
  std::optional<char32_t> code;
  std::string_view bytes;
};

// Where a spelling of `c` starting at `at` can end.
void ends_of(std::string_view text, std::size_t at, const Character& c,
             std::vector<std::size_t>& out) {
  if (text.substr(at, c.bytes.size()) == c.bytes) out.push_back(at + c.bytes.size());
  // Percent-encoded, each byte as itself or as %XX.
  std::size_t p = at;
  bool encoded = false;
  for (const char byte : c.bytes) {
    const unsigned value = static_cast<unsigned char>(byte);
    if (p + 3 <= text.size() && text[p] == '%' && hex_at(text, p + 1, 2) == value) {
      p += 3;
      encoded = true;
    } else if (byte == ' ' && p < text.size() && text[p] == '+') {
      p += 1;
      encoded = true;
    } else if (p < text.size() && text[p] == byte) {
      p += 1;
    } else {
      p = std::string_view::npos;
      break;
    }
  }
  if (p != std::string_view::npos && encoded) out.push_back(p);
  if (!c.code) return;
  const char32_t code = *c.code;
  if (const char escape = short_escape(code);
      escape != 0 && at + 2 <= text.size() && text[at] == '\\' && text[at + 1] == escape) {
    out.push_back(at + 2);
  }
  if (code < 0x10000) {
    if (unicode_escape_at(text, at, code)) out.push_back(at + 6);
  } else {
    const char32_t v = code - 0x10000;
    if (unicode_escape_at(text, at, 0xD800 + (v >> 10)) &&
        unicode_escape_at(text, at + 6, 0xDC00 + (v & 0x3FF))) {
      out.push_back(at + 12);
    }
  }
}

std::vector<Character> characters_of(std::string_view secret) {
  std::vector<Character> out;
  std::size_t pos = 0;
  while (pos < secret.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> code = decode_utf8(secret, pos);
    out.push_back({code, secret.substr(start, pos - start)});
  }
  return out;
}

// The end of the longest spelling of the secret that starts at `at`, or nothing. The set of
// reachable positions is carried character by character, so overlapping spellings (a "%" that
// is itself part of the secret) cost no backtracking.
std::optional<std::size_t> match_at(std::string_view text, std::size_t at,
                                    const std::vector<Character>& secret) {
  std::vector<std::size_t> here{at};
  std::vector<std::size_t> next;
  for (const Character& c : secret) {
    next.clear();
    for (const std::size_t p : here) ends_of(text, p, c, next);
    if (next.empty()) return std::nullopt;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    here.swap(next);
  }
  return here.back();
}

}  // namespace

std::string redact_secret(std::string_view text, std::string_view secret, std::string_view mark) {
  if (secret.empty()) return std::string(text);
  const std::vector<Character> characters = characters_of(secret);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::optional<std::size_t> end = match_at(text, i, characters)) {
      out.append(mark);
      i = *end;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if (second >= 0x80 && second <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace veltrane::base
