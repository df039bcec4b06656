#include "embedded/events/webhook_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::embedded {
namespace {

IpAddress ip(const std::string& text) {
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
    address.family = IpAddress::Family::kIpv4;
    return address;
  }
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), address.bytes.data()), 1) << text;
  address.family = IpAddress::Family::kIpv6;
  return address;
}

// Answers from a fixed table and remembers what it was asked; never touches the network.
struct CannedResolver {
  std::map<std::string, std::vector<std::string>> answers = {
      {"public.example", {"93.184.216.34"}},
      {"v6.example", {"2606:4700::1111"}},
      {"dup.example", {"93.184.216.34", "2606:4700::1111", "93.184.216.34"}},
      {"internal.example", {"10.0.0.1"}},
      {"mixed.example", {"93.184.216.34", "192.168.0.1"}},
      {"mapped.example", {"::ffff:8.8.8.8"}},
      {"nat64.example", {"64:ff9b::a00:1"}},
      {"a.hooks.example", {"93.184.216.34"}},
      {"a.b.hooks.example", {"93.184.216.34"}},
      {"hooks.example", {"93.184.216.34"}},
      {"evilhooks.example", {"93.184.216.34"}},
      {"private.hooks.example", {"10.1.1.1"}},
      {"exact.example", {"93.184.216.34"}},
      {"upper.example", {"93.184.216.34"}},
      {"other.example", {"93.184.216.34"}},
  };
  std::vector<std::pair<std::string, std::uint16_t>> asked;

  AddressPolicy policy() {
    AddressPolicy policy;
    policy.resolve = [this](const std::string& host, std::uint16_t port) {
      asked.emplace_back(host, port);
      std::vector<IpAddress> out;
      if (const auto found = answers.find(host); found != answers.end()) {
        for (const std::string& text : found->second) out.push_back(ip(text));
      }
      return out;
    };
    return policy;
  }
};

TEST(WebhookAddress, RefusesAndAcceptsUrls) {
  struct Case {
    std::string url;
    bool safe;
    std::vector<std::string> allowed = {};
  };
  const std::vector<std::string> allow = {"*.hooks.example", "exact.example", "Upper.example"};
  const Case cases[] = {
      // Scheme and credentials.
      {"ftp://public.example/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"http://user@public.example/", false},
      {"http://user:secret@public.example/", false},
      {"http://:secret@public.example/", false},
      // Local names, in any case, with trailing dots.
      {"http://localhost/", false},
      {"http://LOCALHOST:8080/", false},
      {"http://localhost./", false},
      {"http://localhost.localdomain/", false},
      {"http://api.localhost/", false},
      {"http://printer.local/", false},
      {"http://printer.local./", false},
      // IPv4-mapped literals, public or not.
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::ffff:8.8.8.8]/", false},
      {"http://[0:0:0:0:0:ffff:808:808]/", false},
      // Numeric spellings of loopback, whatever the parser turns them into.
      {"http://2130706433/", false},
      {"http://0x7f.1/", false},
      {"http://0177.0.0.1/", false},
      {"http://127.1/", false},
      // IPv6 literals.
      {"http://[::1]/", false},
      {"http://[::]/", false},
      {"http://[fe80::1]/", false},
      {"http://[fd00::5]/", false},
      {"http://[fc00::1]/", false},
      {"http://[fec0::1]/", false},
      {"http://[ff02::1]/", false},
      {"http://[2001:db8::1]/", false},
      {"http://[2400::1]/", true},
      {"http://[fe00::1]/", true},
      // IPv4 literals.
      {"http://10.0.0.5/", false},
      {"http://172.31.255.255/", false},
      {"http://169.254.169.254/latest/meta-data/", false},
      {"http://100.64.0.1/", false},
      {"http://198.19.0.1/", false},
      {"http://127.0.0.1:8080/", false},
      {"http://0.0.0.0/", false},
      {"http://192.168.1.1/", false},
      {"http://192.0.0.8/", false},
      {"http://192.0.2.1/", false},
      {"http://198.51.100.7/", false},
      {"http://203.0.113.9/", false},
      {"http://224.0.0.1/", false},
      {"http://255.255.255.255/", false},
      {"http://172.32.0.1/", true},
      {"http://100.128.0.1/", true},
      {"https://8.8.8.8/", true},
      // IPv6 forms that carry an IPv4 address are judged by it.
      {"http://[::127.0.0.1]/", false},
      {"http://[::10.0.0.1]/", false},
      {"http://[::8.8.8.8]/", true},
      {"http://[64:ff9b::10.0.0.1]/", false},
      {"http://[64:ff9b::7f00:1]/", false},
      {"http://[64:ff9b::808:808]/", true},
      {"http://[2002:7f00:1::1]/", false},
      {"http://[2002:a9fe:a9fe::]/", false},
      {"http://[2002:808:808::1]/", true},
      // Teredo: server 65.54.227.120; clients 192.0.2.45, 127.0.0.1 and 8.8.8.8, stored inverted.
      {"http://[2001:0:4136:e378:8000:63bf:3fff:fdd2]/", false},
      {"http://[2001:0:4136:e378::80ff:fffe]/", false},
      {"http://[2001:0:a00:1::f7f7:f7f7]/", false},  // server 10.0.0.1
      {"http://[2001:0:4136:e378:8000:63bf:f7f7:f7f7]/", true},
      // Host names are judged by every address they resolve to.
      {"http://public.example/", true},
      {"https://v6.example/hook?x=1", true},
      {"http://dup.example/", true},
      {"http://internal.example/", false},
      {"http://mixed.example/", false},
      {"http://mapped.example/", false},
      {"http://nat64.example/", false},
      {"http://unknown.example/", false},
      // Allow-list.
      {"http://a.hooks.example/", true, allow},
      {"http://A.B.Hooks.Example/", true, allow},
      {"http://hooks.example/", false, allow},
      {"http://evilhooks.example/", false, allow},
      {"http://exact.example/", true, allow},
      {"http://upper.example/", false, allow},
      {"http://other.example/", false, allow},
      {"http://private.hooks.example/", false, allow},
      {"http://8.8.8.8/", false, allow},
  };
  for (const Case& c : cases) {
    CannedResolver resolver;
    EXPECT_EQ(is_safe_webhook_url(c.url, c.allowed, resolver.policy()), c.safe) << c.url;
  }
}

TEST(WebhookAddress, ResolvesOnTheUrlsPortAndPinsTheDistinctAnswers) {
  struct Case {
    std::string url;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"http://public.example/", 80},
      {"https://public.example/", 443},
      {"http://public.example:8080/", 8080},
      {"https://public.example:80/", 80},
  };
  for (const Case& c : cases) {
    CannedResolver resolver;
    ASSERT_TRUE(check_webhook_url(c.url, {}, resolver.policy()).has_value()) << c.url;
    ASSERT_EQ(resolver.asked.size(), 1u);
    EXPECT_EQ(resolver.asked[0].first, "public.example");
    EXPECT_EQ(resolver.asked[0].second, c.port) << c.url;
  }

  CannedResolver resolver;
  const auto target = check_webhook_url("HTTP://DUP.example/a/../hook", {}, resolver.policy());
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->url, "http://dup.example/hook");
  EXPECT_EQ(target->addresses,
            (std::vector<IpAddress>{ip("93.184.216.34"), ip("2606:4700::1111")}));

  // A literal needs no lookup and is its own pin.
  const auto literal = check_webhook_url("http://[2400::1]:9000/", {}, resolver.policy());
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->addresses, std::vector<IpAddress>{ip("2400::1")});
  EXPECT_EQ(resolver.asked.size(), 1u);
}

TEST(WebhookAddress, PublicIpv4RangeEdges) {
  const std::pair<std::string, bool> cases[] = {
      {"9.255.255.255", true},   {"10.0.0.0", false},       {"11.0.0.0", true},
      {"100.63.255.255", true},  {"100.64.0.0", false},     {"100.127.255.255", false},
      {"126.255.255.255", true}, {"128.0.0.0", true},       {"169.253.255.255", true},
      {"169.254.0.0", false},    {"169.255.0.0", true},     {"172.15.255.255", true},
      {"172.16.0.0", false},     {"192.0.1.255", true},     {"192.0.3.0", true},
      {"192.167.255.255", true}, {"192.169.0.0", true},     {"198.17.255.255", true},
      {"198.18.0.0", false},     {"198.20.0.0", true},      {"198.51.99.255", true},
      {"203.0.112.255", true},   {"223.255.255.255", true}, {"239.255.255.255", false},
      {"240.0.0.1", false},
  };
  for (const auto& [text, expected] : cases) {
    const IpAddress address = ip(text);
    EXPECT_EQ(
        is_public_ipv4({address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]}),
        expected)
        << text;
  }
}

TEST(WebhookAddress, PublicIpv6RangeEdges) {
  const std::pair<std::string, bool> cases[] = {
      {"::2", false},  // ::0.0.0.2 lies in 0.0.0.0/8
      {"::ffff:0:1", false},
      {"::fffe:808:808", true},
      {"2001:db7:ffff::1", true},
      {"2001:db9::1", true},
      {"fbff:ffff::1", true},
      {"fdff:ffff::1", false},
      {"fe7f::1", true},
      {"febf::1", false},
      {"feff::1", false},
      {"64:ff9b:1::a00:1", true},
      {"2003::1", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(is_public_ipv6(ip(text).bytes), expected) << text;
  }
}

TEST(WebhookAddress, AllowListMatching) {
  const std::vector<std::string> allow = {"*.shop.example", "api.partner.example", "*."};
  const std::pair<std::string, bool> cases[] = {
      {"eu.shop.example", true},
      {"a.b.shop.example", true},
      {" EU.Shop.Example.. ", true},
      {"shop.example", false},
      {"myshop.example", false},
      {"api.partner.example", true},
      {"API.partner.example.", true},
      {"x.api.partner.example", false},
      {"", false},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(host_in_allow_list(host, allow), expected) << '"' << host << '"';
  }
}

}  // namespace
}  // namespace veltrane::embedded
