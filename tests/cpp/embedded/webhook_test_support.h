// Shared pieces of the webhook tests: a policy that lets deliveries reach the loopback receiver
// (and nothing else: every name lookup answers nothing), and a sample event.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "embedded/events/webhook_address.h"
#include "embedded/events/webhook_delivery.h"

namespace veltrane::embedded::testing {

inline const IpAddress kLoopback = IpAddress::ipv4({127, 0, 0, 1});

inline AddressPolicy loopback_policy() {
  AddressPolicy policy;
  policy.resolve = [](const std::string&, std::uint16_t) { return std::vector<IpAddress>{}; };
  policy.is_public = [](const IpAddress& address) {
    return address == kLoopback || is_public_address(address);
  };
  return policy;
}

inline WebhookClient loopback_client(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  WebhookClient client;
  client.connect_timeout = std::chrono::milliseconds(2000);
  client.timeout = timeout;
  client.address_policy = loopback_policy();
  return client;
}

inline constexpr char kSampleEventJson[] =
    R"({"type":"order_created","order_id":"6f1c1a52-3c1e-4a8e-9a57-1d2b0c9f4e11",)"
    R"("customer_id":"0b6a3c2e-58d4-4f0e-8d7b-2f1e4c6a9b30","total_amount":"10.50",)"
    R"("item_count":2,"timestamp":"2024-05-01T12:30:00.250Z"})";

inline WebhookEvent sample_event(std::string event_type = "order_created") {
  return WebhookEvent{std::move(event_type), "2024-05-01T12:30:00.250Z", kSampleEventJson, {}};
}

}  // namespace veltrane::embedded::testing
