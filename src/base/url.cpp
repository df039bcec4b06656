/*
 * Parses absolute http and https URL text into a Url, normalising it the way browsers do, and
 * writes it back out. parse_url checks UTF-8, strips edge controls and embedded tabs and newlines,
 * and reads the scheme. It then splits the authority into user info, host and port, and splits the
 * rest into path, query and fragment, percent-encoding each with its own byte set. A host becomes
 * an IPv6 address, an IPv4 address or a lower-case ASCII domain, recorded in host_kind_, which the
 * accessors switch on when serialising. Failures throw UrlError: kUnsupportedScheme for other
 * schemes, kMalformed otherwise. set_path, join_url and base_url_text reuse the path parser and
 * parse_url.
 */
#include "base/url.h"

#include <cstddef>
#include <utility>

// The WHATWG basic URL parser, specialised to a special scheme without a base
// URL and without a state override (except for the path, see set_path). The
// standard's one-code-point state machine is written here as a split of the
// text into authority, path, query and fragment; for these inputs the two
// read the same boundaries.

namespace veltrane::base {
namespace {

// Once a number reaches the cap it stops growing, so value * 16 + 15 stays far inside 64 bits; the
// cap is above 2^32, so any capped number fails the IPv4 range checks.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;  // beyond any valid value

[[noreturn]] void fail(const std::string& description) {
  throw UrlError(UrlErrorKind::kMalformed, description);
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Web schemes take a backslash as a slash.
bool is_slash(char c) {
  return c == '/' || c == '\\';
}

// Code points are checked once, up front, so that later steps can work on
// bytes: percent-encoding the bytes of a valid UTF-8 text is the standard's
// "UTF-8 percent-encode" of its code points.
void check_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      fail("URL is not valid UTF-8");
    }
    if (s.size() - i < len) fail("URL is not valid UTF-8");
    for (std::size_t k = 1; k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) fail("URL is not valid UTF-8");
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Two-byte overlong forms are already excluded by requiring leads of 0xC2 and up; three- and
    // four-byte ones are caught from the decoded value. Example: E0 80 80 decodes to 0 with len 3
    // and fails.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      fail("URL is not valid UTF-8");
    }
    i += len;
  }
}

std::string remove_tabs_and_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Each tab, line feed and carriage return is dropped wherever it stands, so "ht\ttp:" reads as
    // "http:".
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Percent-encode sets, as predicates on one byte.
bool in_c0_control_set(unsigned char b) {
  // Also covers every byte above 0x7E, so each byte of a non-ASCII character is escaped: "é" (C3
  // A9) becomes "%C3%A9".
  return b < 0x20 || b > 0x7E;
}
bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
// Each set from here on adds bytes to a smaller one: query, then special query (which adds the
// apostrophe), then path, then user info.
bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool in_special_query_set(unsigned char b) {
  return in_query_set(b) || b == '\'';
}
bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
bool in_userinfo_set(unsigned char b) {
  // The range '[' to '^' is "[", "\", "]" and "^".
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

template <typename Set>
void percent_encode_append(std::string_view s, Set in_set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (in_set(b)) {
      out.push_back('%');
      // Escapes use upper-case hex: a space becomes "%20".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

template <typename Set>
std::string percent_encode(std::string_view s, Set in_set) {
  std::string out;
  percent_encode_append(s, in_set, out);
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a "%" followed by two hex digits is decoded; anything else, including a lone "%", is
    // copied, and is_forbidden_domain_byte later rejects that "%" in a host.
    if (s[i] == '%' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string describe_byte(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Printable non-space bytes are shown quoted, others as a code point: 0x1F gives "U+001F".
  if (b > 0x20 && b < 0x7F) return std::string("\"") + static_cast<char>(b) + "\"";
  return std::string("U+00") + kHex[b >> 4] + kHex[b & 0xF];
}

// Checked on the percent-decoded host, so an escaped forbidden byte such as "%2F" is rejected too.
bool is_forbidden_domain_byte(unsigned char b) {
  switch (b) {
    case ' ':
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return b < 0x20 || b == 0x7F;
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Always returns at least one part, keeping empty ones: "a..b" gives {"a", "", "b"} and "a." gives
// {"a", ""}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The standard's IPv4 number parser; values are capped at kNumberCap, which
// every caller treats as out of range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // A "0x" or "0X" prefix selects hex, and a leading "0" with more after it selects octal: "0x7f"
  // is 127, "017" is 15, "08" fails, and "0x" alone is 0 because no digits remain.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix != 16 && c >= '0' && c < static_cast<char>('0' + radix)) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    if (value < kNumberCap) value = value * radix + digit;
  }
  return value < kNumberCap ? value : kNumberCap;
}

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // One trailing empty label is ignored, as in "1.2.3.4."; a host made only of dots yields false.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  // A last label of decimal digits, or one that parses as a hex or octal number such as "0x1f",
  // sends the whole host to parse_ipv4, so "example.0x1f" fails there rather than becoming a
  // domain.
  return parse_ipv4_number(last).has_value();
}

std::uint32_t parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // Any empty part other than one trailing part fails below as not a number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) fail("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) fail("invalid IPv4 address: \"" + std::string(part) + "\" is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) fail("invalid IPv4 address: a part other than the last is above 255");
  }
  const std::uint64_t last = numbers.back();
  // The last number fills all bytes the earlier ones leave: with n numbers it must be below 256^(5
  // - n). Example: "1.2.3" needs 3 < 2^16 and gives 0x01020003; "1" alone may be any value below
  // 2^32.
  if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    fail("invalid IPv4 address: out of range");
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::array<std::uint16_t, 8> parse_ipv6(std::string_view s) {
  const auto bad = [](const char* why) { fail(std::string("invalid IPv6 address: ") + why); };
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // at() reads past the end as '\0', so the lookahead for "::" needs no bounds check.
  const auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  const auto eof = [&] { return p >= s.size(); };

  // A leading "::" leaves piece 0 as zero and sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') bad("starts with a single \":\"");
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) bad("more than eight pieces");
    // Each piece consumes its own trailing ":", so a ":" seen here is the second colon of "::";
    // piece moves past an implicit zero piece.
    if (s[p] == ':') {
      if (compress) bad("more than one \"::\"");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth leaves p on a hex digit, which ends in
    // "unexpected character".
    while (length < 4 && !eof() && is_hex_digit(s[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(s[p]));
      ++p;
      ++length;
    }
    if (!eof() && s[p] == '.') {
      if (length == 0) bad("embedded IPv4 address without digits");
      // The digits just read were decimal, not hex: p rewinds to reread them as the first IPv4
      // number.
      p -= length;
      // The four IPv4 numbers need two pieces, so they must start at piece 6 or earlier.
      if (piece > 6) bad("embedded IPv4 address in the wrong place");
      int numbers_seen = 0;
      while (!eof()) {
        if (numbers_seen > 0) {
          if (s[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            bad("malformed embedded IPv4 address");
          }
        }
        if (eof() || !is_digit(s[p])) bad("malformed embedded IPv4 address");
        int v4 = -1;
        while (!eof() && is_digit(s[p])) {
          const int digit = s[p] - '0';
          if (v4 == -1) {
            v4 = digit;
          } else if (v4 == 0) {
            bad("leading zero in embedded IPv4 address");
          } else {
            v4 = v4 * 10 + digit;
          }
          if (v4 > 255) bad("embedded IPv4 part above 255");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) bad("embedded IPv4 address with fewer than four parts");
      break;
    } else if (!eof() && s[p] == ':') {
      ++p;
      if (eof()) bad("ends with a single \":\"");
    } else if (!eof()) {
      bad("unexpected character");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Pieces written after the "::" are moved to the end, leaving zeros in the gap. Example: "1::2"
  // ends with address[0] = 1, compress = 2, address[2] = 2 and piece = 3; one swap moves the 2 to
  // address[7], giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    bad("fewer than eight pieces");
  }
  return address;
}

// Compared after percent-encoding, with "%2e" matched in either case, so "%2E" and ".%2e" count as
// dots.
bool is_single_dot(std::string_view seg) {
  return seg == "." || ascii_iequals(seg, "%2e");
}
bool is_double_dot(std::string_view seg) {
  return seg == ".." || ascii_iequals(seg, ".%2e") || ascii_iequals(seg, "%2e.") ||
         ascii_iequals(seg, "%2e%2e");
}

// The path state from a path start: `text` is everything that belongs to the
// path, with its leading separator (if any) still in place.
std::vector<std::string> parse_path(std::string_view text) {
  // Only one leading separator is dropped; every further "/" or "\" ends a segment, so "//a" has
  // an empty first segment.
  if (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < text.size() && !is_slash(text[end])) ++end;
    const bool at_end = end == text.size();
    const std::string seg = percent_encode(text.substr(start, end - start), in_path_set);
    // ".." removes the previous segment without going above the root, and a trailing "." or ".."
    // leaves an empty segment so the path keeps its final slash. Example: "/a/b/../c" gives {"a",
    // "c"}, "/a/.." gives {""} (path "/"), and an empty text gives {""}.
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(seg);
    }
    // Every return follows adding one segment, so the result is never empty and Url::path() always
    // begins with "/".
    if (at_end) return segments;
    start = end + 1;
  }
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    // best_len starts at 1, so a single zero piece is never compressed.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    // At i == 0 both colons are written here; elsewhere the previous piece already wrote one.
    // Example: {1,0,0,0,0,0,0,2} gives "[1::2]".
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (a[i] >> shift) & 0xF;
      // Leading zero nibbles are skipped, but the last nibble is always written, so a zero piece
      // prints as "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

}  // namespace

UrlError::UrlError(UrlErrorKind kind, const std::string& description, std::string scheme)
    : std::runtime_error(description), kind_(kind), scheme_(std::move(scheme)) {}

Url parse_url(std::string_view text) {
  check_utf8(text);
  // Bytes up to 0x20 are trimmed from both ends; the cast keeps non-ASCII bytes, which are all
  // above 0x7F, out of the test.
  const auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  const std::string input = remove_tabs_and_newlines(text);
  const std::string_view in(input);

  Url url;

  // Scheme: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
  std::size_t p = 0;
  if (!in.empty() && is_ascii_alpha(in[0])) {
    while (p < in.size() && (is_ascii_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' ||
                             in[p] == '-' || in[p] == '.')) {
      url.scheme_.push_back(ascii_lower(in[p]));
      ++p;
    }
  }
  // A text such as "/path" or "1http:" yields an empty scheme and fails here.
  if (url.scheme_.empty() || p == in.size() || in[p] != ':') {
    fail("relative URL without a base (no scheme)");
  }
  if (url.scheme_ != "http" && url.scheme_ != "https") {
    throw UrlError(
        UrlErrorKind::kUnsupportedScheme,
        "unsupported URL scheme `" + url.scheme_ + "` (only http and https are accepted)",
        url.scheme_);
  }
  ++p;
  // Any run of slashes and backslashes may stand before the authority.
  while (p < in.size() && is_slash(in[p])) ++p;

  // Authority: up to the first "/", "\", "?" or "#". Its last "@" ends the user info.
  std::size_t authority_end = p;
  while (authority_end < in.size() && !is_slash(in[authority_end]) && in[authority_end] != '?' &&
         in[authority_end] != '#') {
    ++authority_end;
  }
  std::string_view authority = in.substr(p, authority_end - p);
  // The last "@" is used, so an "@" in a password stays in the user info and is escaped to "%40";
  // the first ":" splits username from password.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    url.username_ = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) {
      url.password_ = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) fail("missing host after the user info");
  }

  // Host, then an optional port after the first ":" outside brackets.
  std::size_t host_end = 0;
  bool inside_brackets = false;
  // Colons inside brackets belong to an IPv6 address, not to the port separator.
  while (host_end < authority.size() && (authority[host_end] != ':' || inside_brackets)) {
    if (authority[host_end] == '[') inside_brackets = true;
    if (authority[host_end] == ']') inside_brackets = false;
    ++host_end;
  }
  const std::string_view host = authority.substr(0, host_end);
  if (host.empty()) fail("empty host");
  if (host.front() == '[') {
    if (host.back() != ']') fail("invalid IPv6 address: must be enclosed in \"[\" and \"]\"");
    url.host_kind_ = HostKind::kIpv6;
    url.ipv6_ = parse_ipv6(host.substr(1, host.size() - 2));
  } else {
    // Decoding comes first, so "EXAMPLE%2Ecom" becomes "example.com" before the checks and
    // lower-casing.
    const std::string decoded = percent_decode(host);
    std::string domain;
    domain.reserve(decoded.size());
    for (char c : decoded) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80) fail("non-ASCII host names are not supported");
      if (is_forbidden_domain_byte(b)) fail("forbidden character " + describe_byte(b) + " in host");
      domain.push_back(ascii_lower(c));
    }
    for (std::string_view label : split_dots(domain)) {
      // Such labels are punycode; checking them needs IDNA, which is not supported.
      if (label.substr(0, 4) == "xn--")
        fail("internationalised (xn--) host names are not supported");
    }
    if (ends_in_a_number(domain)) {
      url.host_kind_ = HostKind::kIpv4;
      url.ipv4_ = parse_ipv4(domain);
    } else {
      url.host_kind_ = HostKind::kDomain;
      url.domain_ = std::move(domain);
    }
  }
  // host_end short of the end means a ":" was found; an empty port after it is allowed and sets no
  // port.
  if (host_end < authority.size()) {
    const std::string_view digits = authority.substr(host_end + 1);
    std::uint32_t port = 0;
    for (char c : digits) {
      if (!is_digit(c)) fail("invalid port number");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // The limit is checked after each digit, so the 32-bit accumulator cannot overflow.
      if (port > 65535) fail("port number above 65535");
    }
    if (!digits.empty() && port != (url.scheme_ == "http" ? 80u : 443u)) {
      url.port_ = static_cast<std::uint16_t>(port);
    }
  }

  // Path up to "?" or "#", query up to "#", fragment to the end.
  std::size_t path_end = authority_end;
  while (path_end < in.size() && in[path_end] != '?' && in[path_end] != '#') ++path_end;
  url.path_ = parse_path(in.substr(authority_end, path_end - authority_end));
  std::size_t q = path_end;
  if (q < in.size() && in[q] == '?') {
    std::size_t query_end = q + 1;
    while (query_end < in.size() && in[query_end] != '#') ++query_end;
    url.query_ = percent_encode(in.substr(q + 1, query_end - q - 1), in_special_query_set);
    q = query_end;
  }
  // Here in[q] can only be "#"; the fragment is everything after it, including any later "#".
  if (q < in.size()) url.fragment_ = percent_encode(in.substr(q + 1), in_fragment_set);
  return url;
}

std::string Url::host() const {
  switch (host_kind_) {
    case HostKind::kIpv4:
      return std::to_string(ipv4_ >> 24) + "." + std::to_string((ipv4_ >> 16) & 0xFF) + "." +
             std::to_string((ipv4_ >> 8) & 0xFF) + "." + std::to_string(ipv4_ & 0xFF);
    case HostKind::kIpv6:
      return ipv6_text(ipv6_);
    case HostKind::kDomain:
      break;
  }
  return domain_;
}

std::optional<std::array<std::uint8_t, 4>> Url::ipv4() const {
  if (host_kind_ != HostKind::kIpv4) return std::nullopt;
  return std::array<std::uint8_t, 4>{
      static_cast<std::uint8_t>(ipv4_ >> 24), static_cast<std::uint8_t>(ipv4_ >> 16),
      static_cast<std::uint8_t>(ipv4_ >> 8), static_cast<std::uint8_t>(ipv4_)};
}

std::optional<std::array<std::uint8_t, 16>> Url::ipv6() const {
  if (host_kind_ != HostKind::kIpv6) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    // Each 16-bit piece is stored high byte first.
    bytes[2 * i] = static_cast<std::uint8_t>(ipv6_[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(ipv6_[i]);
  }
  return bytes;
}

std::uint16_t Url::effective_port() const {
  if (port_) return *port_;
  return scheme_ == "http" ? 80 : 443;
}

std::string Url::path() const {
  std::string out;
  for (const std::string& seg : path_) {
    out.push_back('/');
    out += seg;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + "://";
  if (has_credentials()) {
    out += username_;
    // A password is written, with its ":", only when it is non-empty.
    if (!password_.empty()) out += ":" + password_;
    out.push_back('@');
  }
  out += host();
  // port_ is set only for a non-default port, so the default never appears in the text.
  if (port_) out += ":" + std::to_string(*port_);
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

void Url::set_path(std::string_view path) {
  // Unlike parse_url, this does not trim spaces or controls at the ends; parse_path
  // percent-encodes them instead, while tabs and newlines are still removed.
  check_utf8(path);
  // A path alone keeps "?" and "#" as data: they are percent-encoded, not
  // taken as the start of a query or fragment.
  path_ = parse_path(remove_tabs_and_newlines(path));
}

Url join_url(std::string_view base, std::string_view path) {
  std::string text(base);
  text += path;
  return parse_url(text);
}

std::string base_url_text(Url url) {
  std::string path = url.path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  url.set_path(path);
  std::string text = url.href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace veltrane::base
