// Whether a webhook's address may be contacted at all: no local names, no private, loopback,
// link-local, documentation or other reserved address, whether written in the URL or answered
// by the resolver, and only allow-listed hosts when an allow-list is set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::embedded {

// An IPv4 or IPv6 address, from a URL literal or a resolver answer.
struct IpAddress {
  enum class Family : std::uint8_t { kIpv4, kIpv6 };

  Family family = Family::kIpv4;
  std::array<std::uint8_t, 16> bytes{};  // network byte order; IPv4 uses the first four

  static IpAddress ipv4(const std::array<std::uint8_t, 4>& bytes);
  static IpAddress ipv6(const std::array<std::uint8_t, 16>& bytes);
  // Dotted decimal, or the compressed IPv6 form without brackets.
  std::string to_string() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// False for this network, private, shared, loopback, link-local, protocol-assignment,
// documentation, benchmarking, multicast and reserved ranges; true otherwise.
bool is_public_ipv4(const std::array<std::uint8_t, 4>& address);

// False for the unspecified, loopback, IPv4-mapped, documentation, unique-local, link-local,
// site-local and multicast ranges. Forms that carry an IPv4 address (IPv4-compatible ::a.b.c.d,
// NAT64 64:ff9b::/96, 6to4 2002::/16, Teredo 2001::/32) are public only when the IPv4 address
// they carry is (for Teredo, both the server and the client address).
bool is_public_ipv6(const std::array<std::uint8_t, 16>& address);

bool is_public_address(const IpAddress& address);

// Whether a host is allowed by a non-empty allow-list: the host, trimmed, without trailing dots
// and with ASCII letters lower-cased, equals an entry byte for byte, or an entry "*.S" where
// the host is one or more labels followed by "." and S.
bool host_in_allow_list(std::string_view host, const std::vector<std::string>& allowed_hosts);

// The answers in their order, repeats included; empty when the lookup fails or finds nothing.
using HostResolver =
    std::function<std::vector<IpAddress>(const std::string& host, std::uint16_t port)>;

// The operating system's resolver, as a stream socket connection would use it.
std::vector<IpAddress> system_resolve(const std::string& host, std::uint16_t port);

// How addresses are looked up and judged. Production uses the defaults; tests substitute a
// canned resolver, or a judgement that also lets them reach their loopback receiver.
struct AddressPolicy {
  HostResolver resolve = system_resolve;
  std::function<bool(const IpAddress&)> is_public = is_public_address;
};

// Resolves the host at the port; the answers when there is at least one and every one is
// public, otherwise nullopt.
std::optional<std::vector<IpAddress>> resolve_and_check_host(const std::string& host,
                                                             std::uint16_t port,
                                                             const AddressPolicy& policy);

// A webhook address that passed the check: the URL to request (its standard serialisation)
// and the only addresses the request may connect to.
struct WebhookTarget {
  std::string url;
  std::vector<IpAddress> addresses;
};

// The whole check; nullopt when the address is refused. Never throws.
std::optional<WebhookTarget> check_webhook_url(std::string_view url,
                                               const std::vector<std::string>& allowed_hosts,
                                               const AddressPolicy& policy = {});

bool is_safe_webhook_url(std::string_view url, const std::vector<std::string>& allowed_hosts,
                         const AddressPolicy& policy = {});

}  // namespace veltrane::embedded
