#include "base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace veltrane::base {
namespace {

struct Parsed {
  const char* input;
  const char* href;
  const char* username;
  const char* password;
  const char* host;
  HostKind kind;
  std::optional<std::uint16_t> port;
  const char* path;
  const char* query;     // nullptr: absent
  const char* fragment;  // nullptr: absent
};

const Parsed kParsed[] = {
    {"http://example.com/a/./b/../c", "http://example.com/a/c", "", "", "example.com",
     HostKind::kDomain, std::nullopt, "/a/c", nullptr, nullptr},
    {"HTTP://EXAMPLE.COM:80/", "http://example.com/", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"https://example.com:443", "https://example.com/", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"https://example.com:80/", "https://example.com:80/", "", "", "example.com", HostKind::kDomain,
     80, "/", nullptr, nullptr},
    {"http://example.com:0080/", "http://example.com/", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"http://example.com:/x", "http://example.com/x", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/x", nullptr, nullptr},
    {"http://example.com:65535", "http://example.com:65535/", "", "", "example.com",
     HostKind::kDomain, 65535, "/", nullptr, nullptr},
    // Leading/trailing controls and spaces go; tabs and newlines go everywhere.
    {" \t\x01http://ex\nam\tple.com/p\r/ \x1f", "http://example.com/p/", "", "", "example.com",
     HostKind::kDomain, std::nullopt, "/p/", nullptr, nullptr},
    // Backslashes and any number of slashes mean the same in web schemes.
    {"http:\\\\example.com\\a\\b", "http://example.com/a/b", "", "", "example.com",
     HostKind::kDomain, std::nullopt, "/a/b", nullptr, nullptr},
    {"http:example.com", "http://example.com/", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"https:////example.com///", "https://example.com///", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "///", nullptr, nullptr},
    {"http://example.com./", "http://example.com./", "", "", "example.com.", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"http://EX%41mple.com/", "http://example.com/", "", "", "example.com", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"http://foo.09x/", "http://foo.09x/", "", "", "foo.09x", HostKind::kDomain, std::nullopt, "/",
     nullptr, nullptr},
    // User info.
    {"http://user:pass@host/", "http://user:pass@host/", "user", "pass", "host", HostKind::kDomain,
     std::nullopt, "/", nullptr, nullptr},
    {"http://a@b@c/", "http://a%40b@c/", "a%40b", "", "c", HostKind::kDomain, std::nullopt, "/",
     nullptr, nullptr},
    {"http://u:p:q@h/", "http://u:p%3Aq@h/", "u", "p%3Aq", "h", HostKind::kDomain, std::nullopt,
     "/", nullptr, nullptr},
    {"http://:secret@h/", "http://:secret@h/", "", "secret", "h", HostKind::kDomain, std::nullopt,
     "/", nullptr, nullptr},
    {"http://:@h/", "http://h/", "", "", "h", HostKind::kDomain, std::nullopt, "/", nullptr,
     nullptr},
    {"http://a/c@h/", "http://a/c@h/", "", "", "a", HostKind::kDomain, std::nullopt, "/c@h/",
     nullptr, nullptr},
    // IPv4 in its numeric spellings.
    {"http://0x7f.1/", "http://127.0.0.1/", "", "", "127.0.0.1", HostKind::kIpv4, std::nullopt, "/",
     nullptr, nullptr},
    {"http://2130706433/", "http://127.0.0.1/", "", "", "127.0.0.1", HostKind::kIpv4, std::nullopt,
     "/", nullptr, nullptr},
    {"http://0177.0.0.01:8080/x", "http://127.0.0.1:8080/x", "", "", "127.0.0.1", HostKind::kIpv4,
     8080, "/x", nullptr, nullptr},
    {"http://0X7F000001/", "http://127.0.0.1/", "", "", "127.0.0.1", HostKind::kIpv4, std::nullopt,
     "/", nullptr, nullptr},
    {"http://1.2.3.4./", "http://1.2.3.4/", "", "", "1.2.3.4", HostKind::kIpv4, std::nullopt, "/",
     nullptr, nullptr},
    {"http://1.256/", "http://1.0.1.0/", "", "", "1.0.1.0", HostKind::kIpv4, std::nullopt, "/",
     nullptr, nullptr},
    {"http://192.168.65535/", "http://192.168.255.255/", "", "", "192.168.255.255", HostKind::kIpv4,
     std::nullopt, "/", nullptr, nullptr},
    {"http://0x/", "http://0.0.0.0/", "", "", "0.0.0.0", HostKind::kIpv4, std::nullopt, "/",
     nullptr, nullptr},
    {"http://4294967295/", "http://255.255.255.255/", "", "", "255.255.255.255", HostKind::kIpv4,
     std::nullopt, "/", nullptr, nullptr},
    {"http://%31%32%37.0.0.1/", "http://127.0.0.1/", "", "", "127.0.0.1", HostKind::kIpv4,
     std::nullopt, "/", nullptr, nullptr},
    // IPv6, written back compressed.
    {"https://[0:0:0:0:0:ffff:7f00:1]/", "https://[::ffff:7f00:1]/", "", "", "[::ffff:7f00:1]",
     HostKind::kIpv6, std::nullopt, "/", nullptr, nullptr},
    {"https://[::FFFF:127.0.0.1]", "https://[::ffff:7f00:1]/", "", "", "[::ffff:7f00:1]",
     HostKind::kIpv6, std::nullopt, "/", nullptr, nullptr},
    {"http://[2001:DB8:0000::01]:8080/", "http://[2001:db8::1]:8080/", "", "", "[2001:db8::1]",
     HostKind::kIpv6, 8080, "/", nullptr, nullptr},
    {"http://[::]/", "http://[::]/", "", "", "[::]", HostKind::kIpv6, std::nullopt, "/", nullptr,
     nullptr},
    {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/", "", "", "[1::2:0:0:3:4]",
     HostKind::kIpv6, std::nullopt, "/", nullptr, nullptr},
    {"http://[1:0:2:0:0:0:3:4]/", "http://[1:0:2::3:4]/", "", "", "[1:0:2::3:4]", HostKind::kIpv6,
     std::nullopt, "/", nullptr, nullptr},
    {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/", "", "", "[1:2:3:4:5:6:7:0]",
     HostKind::kIpv6, std::nullopt, "/", nullptr, nullptr},
    {"http://[1::]/", "http://[1::]/", "", "", "[1::]", HostKind::kIpv6, std::nullopt, "/", nullptr,
     nullptr},
    {"http://[::1.2.3.4]/", "http://[::102:304]/", "", "", "[::102:304]", HostKind::kIpv6,
     std::nullopt, "/", nullptr, nullptr},
    // Dot segments, also percent-encoded, and what stays a plain segment.
    {"http://h/%2e/a/%2E%2e/b/.%2E/c/%2e", "http://h/c/", "", "", "h", HostKind::kDomain,
     std::nullopt, "/c/", nullptr, nullptr},
    {"http://h/a/..", "http://h/", "", "", "h", HostKind::kDomain, std::nullopt, "/", nullptr,
     nullptr},
    {"http://h/a/b/.", "http://h/a/b/", "", "", "h", HostKind::kDomain, std::nullopt, "/a/b/",
     nullptr, nullptr},
    {"http://h/../../x/..?", "http://h/?", "", "", "h", HostKind::kDomain, std::nullopt, "/", "",
     nullptr},
    {"http://h/...//%2e%2f", "http://h/...//%2e%2f", "", "", "h", HostKind::kDomain, std::nullopt,
     "/...//%2e%2f", nullptr, nullptr},
    // Percent-encoding of path, query and fragment, each with its own set.
    {"http://h/a b\"<>`{}^|?q=a b'\"<>`{}#f g\"<>`{}#",
     "http://h/a%20b%22%3C%3E%60%7B%7D%5E|?q=a%20b%27%22%3C%3E`{}#f%20g%22%3C%3E%60{}#", "", "",
     "h", HostKind::kDomain, std::nullopt, "/a%20b%22%3C%3E%60%7B%7D%5E|", "q=a%20b%27%22%3C%3E`{}",
     "f%20g%22%3C%3E%60{}#"},
    {"http://h/\xC3\xA9\x7F?\xC3\xA9#\xC3\xA9", "http://h/%C3%A9%7F?%C3%A9#%C3%A9", "", "", "h",
     HostKind::kDomain, std::nullopt, "/%C3%A9%7F", "%C3%A9", "%C3%A9"},
    {"http://h/%zz%41?%zz", "http://h/%zz%41?%zz", "", "", "h", HostKind::kDomain, std::nullopt,
     "/%zz%41", "%zz", nullptr},
    {"http://h?a?b\\c#d?e", "http://h/?a?b\\c#d?e", "", "", "h", HostKind::kDomain, std::nullopt,
     "/", "a?b\\c", "d?e"},
    {"http://h#", "http://h/#", "", "", "h", HostKind::kDomain, std::nullopt, "/", nullptr, ""},
    {"http://us\xC3\xA9r:p w@h", "http://us%C3%A9r:p%20w@h/", "us%C3%A9r", "p%20w", "h",
     HostKind::kDomain, std::nullopt, "/", nullptr, nullptr},
};

TEST(Url, ParsesAndNormalises) {
  for (const Parsed& c : kParsed) {
    SCOPED_TRACE(c.input);
    const Url url = parse_url(c.input);
    EXPECT_EQ(url.href(), c.href);
    EXPECT_EQ(url.username(), c.username);
    EXPECT_EQ(url.password(), c.password);
    EXPECT_EQ(url.has_credentials(), *c.username || *c.password);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.host_kind(), c.kind);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
    EXPECT_EQ(url.fragment(), c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
    // A serialisation is already normal: parsing it again changes nothing.
    EXPECT_EQ(parse_url(url.href()).href(), url.href());
  }
}

struct Refused {
  const char* input;
  const char* description;
};

const Refused kRefused[] = {
    {"", "relative URL without a base (no scheme)"},
    {"example.com/x", "relative URL without a base (no scheme)"},
    {"//example.com/", "relative URL without a base (no scheme)"},
    {"127.0.0.1:8080", "relative URL without a base (no scheme)"},
    {"ht tp://h/", "relative URL without a base (no scheme)"},
    {"http://", "empty host"},
    {"http:///", "empty host"},
    {"http://?x", "empty host"},
    {"http://:80/", "empty host"},
    {"http://user@/", "missing host after the user info"},
    {"http://u:p@", "missing host after the user info"},
    {"http://h:65536/", "port number above 65535"},
    {"http://h:99999999999999999999/", "port number above 65535"},
    {"http://h:8x/", "invalid port number"},
    {"http://h:-1/", "invalid port number"},
    {"http://h:80:80/", "invalid port number"},
    {"http://1.2.3.4.5/", "invalid IPv4 address: more than four parts"},
    {"http://0x100000000/", "invalid IPv4 address: out of range"},
    {"http://4294967296/", "invalid IPv4 address: out of range"},
    {"http://1.2.3.256/", "invalid IPv4 address: out of range"},
    {"http://1.16777216/", "invalid IPv4 address: out of range"},
    {"http://1.2.3.0x99999999999999999999/", "invalid IPv4 address: out of range"},
    {"http://256.1.1.1/", "invalid IPv4 address: a part other than the last is above 255"},
    {"http://1.2.3.09/", "invalid IPv4 address: \"09\" is not a number"},
    {"http://foo.1/", "invalid IPv4 address: \"foo\" is not a number"},
    {"http://1..2/", "invalid IPv4 address: \"\" is not a number"},
    {"http://[::1/", "invalid IPv6 address: must be enclosed in \"[\" and \"]\""},
    {"http://[::1]x/", "invalid IPv6 address: must be enclosed in \"[\" and \"]\""},
    {"http://[]/", "invalid IPv6 address: fewer than eight pieces"},
    {"http://[1:2]/", "invalid IPv6 address: fewer than eight pieces"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address: more than eight pieces"},
    {"http://[1::2::3]/", "invalid IPv6 address: more than one \"::\""},
    {"http://[:1]/", "invalid IPv6 address: starts with a single \":\""},
    {"http://[1:]/", "invalid IPv6 address: ends with a single \":\""},
    {"http://[g::1]/", "invalid IPv6 address: unexpected character"},
    {"http://[12345::]/", "invalid IPv6 address: unexpected character"},
    {"http://[::1.2.3]/", "invalid IPv6 address: embedded IPv4 address with fewer than four parts"},
    {"http://[::1.2.3.4.5]/", "invalid IPv6 address: malformed embedded IPv4 address"},
    {"http://[::01.2.3.4]/", "invalid IPv6 address: leading zero in embedded IPv4 address"},
    {"http://[::1.2.3.256]/", "invalid IPv6 address: embedded IPv4 part above 255"},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/",
     "invalid IPv6 address: embedded IPv4 address in the wrong place"},
    {"http://[::.1.2.3]/", "invalid IPv6 address: embedded IPv4 address without digits"},
    {"http://ex<ample/", "forbidden character \"<\" in host"},
    {"http://a^b/", "forbidden character \"^\" in host"},
    {"http://a|b/", "forbidden character \"|\" in host"},
    {"http://a%20b/", "forbidden character U+0020 in host"},
    {"http://a%00b/", "forbidden character U+0000 in host"},
    {"http://a\x7f"
     "b/",
     "forbidden character U+007F in host"},
    {"http://a b/c@h/", "forbidden character U+0020 in host"},
    {"http://%zz/", "forbidden character \"%\" in host"},
    {"http://a%2fb/", "forbidden character \"/\" in host"},
    {"http://[::1]]/", "invalid IPv6 address: unexpected character"},
    {"http://ex\xC3\xA4mple.com/", "non-ASCII host names are not supported"},
    {"http://%C3%A4.com/", "non-ASCII host names are not supported"},
    {"http://XN--nxasmq6b.com/", "internationalised (xn--) host names are not supported"},
    {"http://h/\xFF", "URL is not valid UTF-8"},
    {"http://h/\xC0\xAF", "URL is not valid UTF-8"},
    {"http://h/\xED\xA0\x80", "URL is not valid UTF-8"},
    {"http://h/\xE2\x82", "URL is not valid UTF-8"},
};

TEST(Url, RefusesMalformedTextWithItsDescription) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.input);
    try {
      parse_url(c.input);
      ADD_FAILURE() << "parsed";
    } catch (const UrlError& e) {
      EXPECT_EQ(e.kind(), UrlErrorKind::kMalformed);
      EXPECT_STREQ(e.what(), c.description);
      EXPECT_EQ(e.scheme(), "");
    }
  }
}

TEST(Url, KeepsNulInsideTheText) {
  try {
    parse_url(std::string_view("http://a\0b/", 11));
    ADD_FAILURE() << "parsed";
  } catch (const UrlError& e) {
    EXPECT_STREQ(e.what(), "forbidden character U+0000 in host");
  }
}

TEST(Url, RefusesOtherSchemesNamingThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://example.com/", "ftp"}, {"file:///etc/passwd", "file"},  {"GRPC://host:50051", "grpc"},
      {"  wss://h", "wss"},          {"localhost:8080", "localhost"}, {"a+b-c.d:x", "a+b-c.d"},
  };
  for (const auto& [input, scheme] : cases) {
    SCOPED_TRACE(input);
    try {
      parse_url(input);
      ADD_FAILURE() << "parsed";
    } catch (const UrlError& e) {
      EXPECT_EQ(e.kind(), UrlErrorKind::kUnsupportedScheme);
      EXPECT_EQ(e.scheme(), scheme);
      EXPECT_EQ(std::string(e.what()), std::string("unsupported URL scheme `") + scheme +
                                           "` (only http and https are accepted)");
    }
  }
}

TEST(Url, ExposesAddressBytes) {
  const Url v4 = parse_url("http://0xC0.0250.0x102/");
  EXPECT_EQ(v4.ipv4(), (std::array<std::uint8_t, 4>{192, 168, 1, 2}));
  EXPECT_EQ(v4.ipv6(), std::nullopt);

  const Url v6 = parse_url("https://[2001:db8::ffff:127.0.0.1]/");
  EXPECT_EQ(v6.ipv6(), (std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff,
                                                     0xff, 127, 0, 0, 1}));
  EXPECT_EQ(v6.ipv4(), std::nullopt);

  const Url name = parse_url("http://example.com/");
  EXPECT_EQ(name.ipv4(), std::nullopt);
  EXPECT_EQ(name.ipv6(), std::nullopt);
}

TEST(Url, EffectivePortFallsBackToTheSchemeDefault) {
  EXPECT_EQ(parse_url("http://h/").effective_port(), 80);
  EXPECT_EQ(parse_url("https://h:443/").effective_port(), 443);
  EXPECT_EQ(parse_url("https://h/").effective_port(), 443);
  EXPECT_EQ(parse_url("http://h:443/").effective_port(), 443);
  EXPECT_EQ(parse_url("https://h:0/").effective_port(), 0);
}

TEST(Url, SetPathReadsTheWholeTextAsAPath) {
  Url url = parse_url("http://h/old?q#f");
  url.set_path("/a b/./c/../d?x#y");
  EXPECT_EQ(url.href(), "http://h/a%20b/d%3Fx%23y?q#f");
  url.set_path("");
  EXPECT_EQ(url.path(), "/");
  url.set_path("\\x\\\ty");
  EXPECT_EQ(url.path(), "/x/y");
  EXPECT_THROW(url.set_path("/\xFF"), UrlError);
}

TEST(Url, JoinConcatenatesBeforeParsing) {
  EXPECT_EQ(join_url("http://h/prefix", "/api/v1/head").href(), "http://h/prefix/api/v1/head");
  EXPECT_EQ(join_url("https://h:8443", "/health").href(), "https://h:8443/health");
  // Nothing is inserted between the two: a base with a query absorbs the path.
  EXPECT_EQ(join_url("http://h/p?k=v", "/api/v1/head").query(), "k=v/api/v1/head");
  EXPECT_EQ(join_url("http://h/p", "/../x").href(), "http://h/x");
  try {
    join_url("http://h:99999", "/x");
    ADD_FAILURE() << "parsed";
  } catch (const UrlError& e) {
    EXPECT_STREQ(e.what(), "port number above 65535");
  }
}

TEST(Url, BaseUrlTextDropsTrailingSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h", "http://h"},
      {"http://h/", "http://h"},
      {"http://h///", "http://h"},
      {"HTTPS://H:443/p/", "https://h/p"},
      {"http://h:8080/a/b//", "http://h:8080/a/b"},
      {"http://h/a b/", "http://h/a%20b"},
      {"http://h/a/?q=/", "http://h/a?q="},
      {"http://h/?q", "http://h/?q"},
      {"http://u:p@h/x/#", "http://u:p@h/x#"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(base_url_text(parse_url(input)), expected);
  }
}

// Arbitrary text either parses to a URL whose serialisation is stable or is
// refused with UrlError; nothing else may happen.
TEST(Url, ArbitraryTextParsesOrIsRefused) {
  static constexpr char kAlphabet[] = "/\\?#@:.[]%0123456789abcdefxX \t\x01\x7f\xC3\xA9\xFF";
  std::mt19937 rng(20240517);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = i % 2 ? "http://" : "https:";
    for (std::size_t n = length(rng); n > 0; --n) text.push_back(kAlphabet[pick(rng)]);
    try {
      const Url url = parse_url(text);
      ++parsed;
      ASSERT_EQ(parse_url(url.href()).href(), url.href()) << text;
    } catch (const UrlError& e) {
      ASSERT_NE(std::string(e.what()), "") << text;
    }
  }
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace veltrane::base
