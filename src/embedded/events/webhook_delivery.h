// Delivery of one event to one webhook: the address check, the signed JSON body, the attempts
// with exponential back-off between them, and the one record the delivery leaves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/uuid.h"
#include "core/events/commerce_event.h"
#include "embedded/events/webhook_address.h"
#include "embedded/events/webhook_records.h"
#include "embedded/events/webhook_runtime.h"

namespace veltrane::embedded {

// What deliveries send of one event.
struct WebhookEvent {
  std::string event_type;  // the event's type name
  std::string timestamp;   // the event's own timestamp, as its JSON form writes it
  // The event's JSON form, or, when it could not be written, why.
  std::optional<std::string> json;
  std::string json_error;
};

// The event's type name, JSON form and timestamp text, as the body carries them.
WebhookEvent webhook_event(const core::CommerceEvent& event);

inline constexpr std::size_t kWebhookMaxResponseBytes = 64 * 1024;

// How webhook requests are made; one per store, shared by every delivery.
struct WebhookClient {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};  // the whole request, response body included
  std::size_t max_response_bytes = kWebhookMaxResponseBytes;  // a longer body is cut there
  AddressPolicy address_policy;

  // The client a store builds: the total time-out is the configuration's (30 s when it is 0).
  static WebhookClient for_config(const WebhookConfig& config);
};

// Everything deliveries share besides the webhook and the event.
struct DeliveryContext {
  WebhookRuntime* runtime = nullptr;  // runs the attempts and the waits between them
  WebhookClient client;
  WebhookConfig config;
  std::shared_ptr<DeliveryHistory> history;
  const base::Clock* clock = &base::default_clock();
};

// The request body: {"id":...,"event_type":...,"timestamp":...,"data":<event JSON>}, compact.
// Requires event.json.
std::string webhook_payload(const base::Uuid& payload_id, const WebhookEvent& event);

// The X-Signature value: "sha256=" and the HMAC-SHA256 of the body keyed with the secret, in
// lower-case hexadecimal.
std::string webhook_signature(std::string_view secret, std::string_view body);

// The wait before retry `retry` (1 for the second attempt): the base doubled retry - 1 times
// (at most 16 times), never more than 60 s.
std::chrono::milliseconds webhook_retry_delay(std::uint64_t base_delay_ms, std::uint32_t retry);

// Starts the delivery on the context's runtime; false when the runtime takes no more tasks.
// When the delivery ends it adds exactly one record to the history and then calls `done`; if the
// runtime shuts down first, neither happens.
bool deliver(std::shared_ptr<const DeliveryContext> context, Webhook webhook,
             std::shared_ptr<const WebhookEvent> event, std::function<void()> done);

}  // namespace veltrane::embedded
