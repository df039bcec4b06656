// Absolute http and https URLs, parsed and serialised by the WHATWG URL rules.
//
// Only the two web schemes are accepted; every other scheme is refused with a
// distinct error kind that names it, so a caller can say which scheme it got.
// Hosts are ASCII domains, IPv4 addresses (every numeric spelling the standard
// allows, written back in dotted decimal) or bracketed IPv6 addresses (written
// back in the compressed form). Internationalised domain names are refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::base {

enum class UrlErrorKind {
  kMalformed,          // the text is not a valid URL
  kUnsupportedScheme,  // a well-formed scheme other than http or https
};

// Thrown by the parsing functions below; what() is the description.
class UrlError : public std::runtime_error {
 public:
  UrlError(UrlErrorKind kind, const std::string& description, std::string scheme = {});

  UrlErrorKind kind() const { return kind_; }
  // The lower-cased scheme for kUnsupportedScheme, empty otherwise.
  const std::string& scheme() const { return scheme_; }

 private:
  UrlErrorKind kind_;
  std::string scheme_;
};

enum class HostKind { kDomain, kIpv4, kIpv6 };

class Url {
 public:
  const std::string& scheme() const { return scheme_; }      // "http" or "https"
  const std::string& username() const { return username_; }  // percent-encoded
  const std::string& password() const { return password_; }  // percent-encoded
  // True when the user name or the password is non-empty.
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  HostKind host_kind() const { return host_kind_; }
  // Serialised host: lower-case domain, dotted-decimal IPv4, or IPv6 in brackets.
  std::string host() const;
  std::optional<std::array<std::uint8_t, 4>> ipv4() const;   // network byte order
  std::optional<std::array<std::uint8_t, 16>> ipv6() const;  // network byte order

  // The port written in the URL; absent when none was written or it was the
  // scheme's default (the standard drops default ports).
  std::optional<std::uint16_t> port() const { return port_; }
  // port() or else the scheme's default (80 for http, 443 for https).
  std::uint16_t effective_port() const;

  std::string path() const;  // serialised, always starts with "/"
  const std::optional<std::string>& query() const { return query_; }        // without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"

  std::string href() const;

  // Replaces the path as the standard's pathname setter does: the text is
  // read as a path only ("?" and "#" are percent-encoded), dot segments are
  // resolved, and an empty text gives "/". Throws UrlError on invalid UTF-8.
  void set_path(std::string_view path);

 private:
  Url() = default;
  friend Url parse_url(std::string_view text);

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::kDomain;
  std::string domain_;
  std::uint32_t ipv4_ = 0;
  std::array<std::uint16_t, 8> ipv6_{};
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments, already percent-encoded
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses an absolute URL (there is no base URL to resolve against).
// Throws UrlError.
Url parse_url(std::string_view text);

// Parses `base` followed immediately by `path`: plain concatenation, no
// separator added or removed, nothing escaped. Throws UrlError.
Url join_url(std::string_view base, std::string_view path);

// The text a base URL is stored as before paths are joined to it: trailing
// "/" removed from the path (which becomes "/" when nothing is left), then
// trailing "/" removed from the whole serialisation, so
// "http://h/" gives "http://h" and "http://h/a//" gives "http://h/a".
std::string base_url_text(Url url);

}  // namespace veltrane::base
