/*
 * Decides whether a webhook URL may be called and which addresses it may reach. The checks refuse,
 * in order, schemes other than http and https, embedded credentials, empty or local host names,
 * text forms of IPv4-mapped IPv6, numeric host spellings that resolvers may read as IPv4, and
 * hosts outside a non-empty allow list. Then a literal address, or every resolved address, must
 * pass the policy's public test. The address tests compare bytes against fixed lists of non-public
 * ranges and, for IPv6 tunnelling and translation forms, test the IPv4 address carried inside. Any
 * exception yields a refusal.
 */
#include "embedded/events/webhook_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/url.h"

namespace veltrane::embedded {

namespace {

// A network prefix: the first bits of prefix must match; bytes past the prefix length are not
// compared.
template <std::size_t N>
struct Range {
  std::array<std::uint8_t, N> prefix;
  unsigned bits;
};

template <std::size_t N>
bool in_range(const std::array<std::uint8_t, N>& address, const Range<N>& range) {
  const unsigned whole = range.bits / 8;
  for (unsigned i = 0; i < whole; ++i) {
    if (address[i] != range.prefix[i]) return false;
  }
  const unsigned rest = range.bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (range.prefix[whole] & mask);
}

constexpr Range<4> kNonPublicIpv4[] = {
    {{0, 0, 0, 0}, 8},        // this network
    {{10, 0, 0, 0}, 8},       // private
    {{100, 64, 0, 0}, 10},    // shared address space
    {{127, 0, 0, 0}, 8},      // loopback
    {{169, 254, 0, 0}, 16},   // link-local
    {{172, 16, 0, 0}, 12},    // private
    {{192, 0, 0, 0}, 24},     // protocol assignments
    {{192, 0, 2, 0}, 24},     // documentation
    {{192, 168, 0, 0}, 16},   // private
    {{198, 18, 0, 0}, 15},    // benchmarking
    {{198, 51, 100, 0}, 24},  // documentation
    {{203, 0, 113, 0}, 24},   // documentation
    {{224, 0, 0, 0}, 4},      // multicast
    {{240, 0, 0, 0}, 4},      // reserved, broadcast included
};

// An IPv6 address in any of these ranges is refused outright, IPv4-mapped ones included, before
// the embedded-IPv4 checks; unlisted bytes of each prefix are zero.
constexpr Range<16> kNonPublicIpv6[] = {
    {{}, 128},                                                // unspecified
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},  // loopback
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96},         // IPv4-mapped
    {{0x20, 0x01, 0x0D, 0xB8}, 32},                           // documentation
    {{0xFC}, 7},                                              // unique local
    {{0xFE, 0x80}, 10},                                       // link-local
    {{0xFE, 0xC0}, 10},                                       // site-local
    {{0xFF}, 8},                                              // multicast
};

// Forms that carry an IPv4 address: in IPv4-compatible and NAT64 addresses it is the last four
// bytes, in 6to4 bytes 2 to 5, and Teredo holds a server address in bytes 4 to 7 and a client
// address in bytes 12 to 15 with every bit inverted. The unspecified and loopback addresses also
// fall in the IPv4-compatible range but are refused by the list above first.
constexpr Range<16> kIpv4Compatible{{}, 96};
constexpr Range<16> kNat64{{0x00, 0x64, 0xFF, 0x9B}, 96};
constexpr Range<16> k6to4{{0x20, 0x02}, 16};
constexpr Range<16> kTeredo{{0x20, 0x01, 0x00, 0x00}, 32};

// Four bytes from offset, each XORed with flip; a flip of 0xFF undoes Teredo's inversion, 0 copies
// them.
std::array<std::uint8_t, 4> ipv4_at(const std::array<std::uint8_t, 16>& address, std::size_t offset,
                                    std::uint8_t flip = 0) {
  return {static_cast<std::uint8_t>(address[offset] ^ flip),
          static_cast<std::uint8_t>(address[offset + 1] ^ flip),
          static_cast<std::uint8_t>(address[offset + 2] ^ flip),
          static_cast<std::uint8_t>(address[offset + 3] ^ flip)};
}

// Only these six ASCII characters count as space, whatever the locale.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Trimmed, trailing dots removed, ASCII letters lower-cased.
std::string normalized_name(std::string_view host) {
  // Trailing dots are removed so that "localhost." is compared as "localhost".
  std::string_view name = trim(host);
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return ascii_lower(name);
}

// Trimmed, "[" then "]" stripped from both ends, ASCII letters lower-cased.
std::string unbracketed(std::string_view host) {
  // Its only use is searching the host text for "::ffff:", so surrounding brackets of an IPv6
  // literal do not hide the match.
  std::string_view text = trim(host);
  while (!text.empty() && text.front() == '[') text.remove_prefix(1);
  while (!text.empty() && text.back() == '[') text.remove_suffix(1);
  while (!text.empty() && text.front() == ']') text.remove_prefix(1);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  return ascii_lower(text);
}

bool is_local_name(std::string_view host) {
  const std::string name = normalized_name(host);
  // Any name ending in ".localhost" or ".local" is refused as well, not only the bare words, and
  // case does not matter after normalizing.
  return !name.empty() && (name == "localhost" || name == "localhost.localdomain" ||
                           name.ends_with(".localhost") || name.ends_with(".local"));
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A piece such as "0x7f": a lower-case prefix followed by at least one hex digit; "0x" alone is
// not one.
bool is_hex_piece(std::string_view piece) {
  return piece.size() > 2 && piece.starts_with("0x") &&
         std::all_of(piece.begin() + 2, piece.end(), is_hex_digit);
}

// A single decimal number that names an IPv4 address (at most 2^32 - 1).
bool is_whole_number_ipv4(std::string_view host) {
  // The value is checked after every digit, so a long digit string stops before the 64-bit value
  // could overflow; a value above 4294967295 returns false and the host goes on to the other
  // checks.
  if (!all_digits(host)) return false;
  std::uint64_t value = 0;
  for (char c : host) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF'FFFFu) return false;
  }
  return true;
}

// Shortened ("10.1"), hexadecimal ("0x7f.1") or zero-padded ("010.0.0.1") IPv4 spellings,
// which some resolvers read as addresses.
bool is_short_or_radix_ipv4(std::string_view host) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    // The text between dots; adjacent dots give an empty piece, which then fails the digit test.
    pieces.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
    // Splitting stops once five pieces are taken; the check after the loop covers a fifth piece
    // that had no dot after it.
    if (pieces.size() > 4) return false;
  }
  if (pieces.size() > 4) return false;
  bool any_hex = false;
  bool any_padded = false;
  for (std::string_view piece : pieces) {
    const bool hex = is_hex_piece(piece);
    if (!hex && !all_digits(piece)) return false;
    any_hex = any_hex || hex;
    any_padded = any_padded || (!hex && piece.size() > 1 && piece.front() == '0');
  }
  switch (pieces.size()) {
    case 1:
      return any_hex;
    case 2:
    case 3:
      return true;
    default:
      return any_hex || any_padded;
  }
}

std::optional<std::vector<IpAddress>> checked_literal(const IpAddress& address,
                                                      const AddressPolicy& policy) {
  // A literal is the only address the URL can reach, so it must pass the policy's public test
  // itself.
  if (!policy.is_public(address)) return std::nullopt;
  return std::vector<IpAddress>{address};
}

std::optional<WebhookTarget> check(std::string_view text,
                                   const std::vector<std::string>& allowed_hosts,
                                   const AddressPolicy& policy) {
  std::optional<base::Url> parsed;
  try {
    parsed = base::parse_url(text);
  } catch (const base::UrlError&) {
    return std::nullopt;
  }
  const base::Url& url = *parsed;
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  if (url.has_credentials()) return std::nullopt;
  const std::string host = url.host();
  if (host.empty()) return std::nullopt;
  // These text checks come before any lookup, so local names and numeric spellings are refused
  // without asking a resolver.
  if (is_local_name(host)) return std::nullopt;
  // Any host text holding "::ffff:" is refused, whatever follows it.
  if (unbracketed(host).find("::ffff:") != std::string::npos) return std::nullopt;
  if (is_whole_number_ipv4(host) || is_short_or_radix_ipv4(host)) return std::nullopt;
  // An empty allow list allows every host that passes the other checks.
  if (!allowed_hosts.empty() && !host_in_allow_list(host, allowed_hosts)) return std::nullopt;

  std::optional<std::vector<IpAddress>> addresses;
  if (const auto v6 = url.ipv6()) {
    addresses = checked_literal(IpAddress::ipv6(*v6), policy);
  } else if (const auto v4 = url.ipv4()) {
    addresses = checked_literal(IpAddress::ipv4(*v4), policy);
  } else {
    addresses = resolve_and_check_host(host, url.effective_port(), policy);
  }
  if (!addresses) return std::nullopt;
  // The target pairs the URL's href with the addresses that passed, literal or resolved.
  return WebhookTarget{url.href(), std::move(*addresses)};
}

}  // namespace

IpAddress IpAddress::ipv4(const std::array<std::uint8_t, 4>& bytes) {
  IpAddress address;
  address.family = Family::kIpv4;
  std::copy(bytes.begin(), bytes.end(), address.bytes.begin());
  return address;
}

IpAddress IpAddress::ipv6(const std::array<std::uint8_t, 16>& bytes) {
  IpAddress address;
  address.family = Family::kIpv6;
  address.bytes = bytes;
  return address;
}

std::string IpAddress::to_string() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  const int af = family == Family::kIpv4 ? AF_INET : AF_INET6;
  if (inet_ntop(af, bytes.data(), buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

bool is_public_ipv4(const std::array<std::uint8_t, 4>& address) {
  return std::none_of(std::begin(kNonPublicIpv4), std::end(kNonPublicIpv4),
                      [&](const Range<4>& range) { return in_range(address, range); });
}

bool is_public_ipv6(const std::array<std::uint8_t, 16>& address) {
  if (std::any_of(std::begin(kNonPublicIpv6), std::end(kNonPublicIpv6),
                  [&](const Range<16>& range) { return in_range(address, range); })) {
    return false;
  }
  // A relay or translator would carry the request on to the IPv4 address inside.
  if (in_range(address, kIpv4Compatible) || in_range(address, kNat64)) {
    return is_public_ipv4(ipv4_at(address, 12));
  }
  if (in_range(address, k6to4)) return is_public_ipv4(ipv4_at(address, 2));
  if (in_range(address, kTeredo)) {
    // Teredo passes only when both its server address and its restored client address are public.
    return is_public_ipv4(ipv4_at(address, 4)) && is_public_ipv4(ipv4_at(address, 12, 0xFF));
  }
  return true;
}

bool is_public_address(const IpAddress& address) {
  if (address.family == IpAddress::Family::kIpv6) return is_public_ipv6(address.bytes);
  return is_public_ipv4({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]});
}

bool host_in_allow_list(std::string_view host, const std::vector<std::string>& allowed_hosts) {
  const std::string name = normalized_name(host);
  for (const std::string& entry : allowed_hosts) {
    // Entries are compared as given, against the normalized host. Example: "*.example.com" matches
    // "api.example.com" (longer, ends with the suffix, a dot before it) but not "example.com" (not
    // longer) nor "badexample.com" (no dot before the suffix); an entry without "*." matches only
    // the same name.
    if (entry.starts_with("*.")) {
      const std::string_view suffix = std::string_view(entry).substr(2);
      if (name.size() > suffix.size() && name.ends_with(suffix) &&
          name[name.size() - suffix.size() - 1] == '.') {
        return true;
      }
    } else if (name == entry) {
      return true;
    }
  }
  return false;
}

std::vector<IpAddress> system_resolve(const std::string& host, std::uint16_t port) {
  // getaddrinfo reads a C string, so a host with an embedded NUL would be looked up as its shorter
  // prefix; such a host resolves to nothing instead.
  if (host.find('\0') != std::string::npos) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answers = nullptr;
  // The port goes in as a decimal service string; any lookup error gives an empty list.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &answers) != 0) return {};
  // Frees the answer list on every return below.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(answers, freeaddrinfo);
  std::vector<IpAddress> addresses;
  for (const addrinfo* answer = answers; answer != nullptr; answer = answer->ai_next) {
    IpAddress address;
    // Copied out with memcpy after a length check rather than cast, so a short or misaligned
    // ai_addr is never read as a sockaddr; other families are skipped.
    if (answer->ai_family == AF_INET && answer->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in v4;
      std::memcpy(&v4, answer->ai_addr, sizeof v4);
      address.family = IpAddress::Family::kIpv4;
      std::memcpy(address.bytes.data(), &v4.sin_addr, 4);
    } else if (answer->ai_family == AF_INET6 && answer->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 v6;
      std::memcpy(&v6, answer->ai_addr, sizeof v6);
      address.family = IpAddress::Family::kIpv6;
      std::memcpy(address.bytes.data(), &v6.sin6_addr, 16);
    } else {
      continue;
    }
    addresses.push_back(address);
  }
  return addresses;
}

std::optional<std::vector<IpAddress>> resolve_and_check_host(const std::string& host,
                                                             std::uint16_t port,
                                                             const AddressPolicy& policy) {
  const std::vector<IpAddress> answers = policy.resolve(host, port);
  std::vector<IpAddress> addresses;
  for (const IpAddress& address : answers) {
    // Duplicate answers are dropped, keeping first-seen order.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  // No answer at all is a refusal, and so is a single non-public answer among public ones: every
  // address must pass.
  if (addresses.empty()) return std::nullopt;
  for (const IpAddress& address : addresses) {
    if (!policy.is_public(address)) return std::nullopt;
  }
  return addresses;
}

std::optional<WebhookTarget> check_webhook_url(std::string_view url,
                                               const std::vector<std::string>& allowed_hosts,
                                               const AddressPolicy& policy) {
  // A refusal is the answer to every failure, an exhausted allocator included.
  try {
    return check(url, allowed_hosts, policy);
  } catch (...) {
    return std::nullopt;
  }
}

bool is_safe_webhook_url(std::string_view url, const std::vector<std::string>& allowed_hosts,
                         const AddressPolicy& policy) {
  return check_webhook_url(url, allowed_hosts, policy).has_value();
}

}  // namespace veltrane::embedded
