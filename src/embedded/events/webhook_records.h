// The records of webhook delivery: the store's webhook settings, one registered receiver, the
// record one delivery leaves, and the in-memory history those records are kept in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::embedded {

// Fixed when a store opens; every field has the store's value as its default.
struct WebhookConfig {
  // When not empty, only receivers whose host matches an entry are served.
  std::vector<std::string> allowed_hosts;
  std::uint64_t timeout_secs = 30;  // total time-out of one request
  std::uint64_t retry_base_delay_ms = 1000;
  std::size_t max_concurrent_deliveries = 8;  // of one event; 0 counts as 1
  std::size_t max_deliveries_per_webhook = 1000;
  std::uint32_t max_retries = 3;  // attempts after the first one
};

// One registered receiver.
struct Webhook {
  base::Uuid id;
  std::string url;
  std::vector<std::string> events;             // event-type names it wants; empty means every event
  std::optional<std::string> secret;           // when present (even empty), requests are signed
  std::map<std::string, std::string> headers;  // sent after the fixed headers
  bool active = true;
  std::string name;
  base::Timestamp created_at;

  // True when the receiver is active and wants events of this type (compared byte for byte).
  bool wants(std::string_view event_type) const;
};

enum class WebhookDeliveryStatus : std::uint8_t {
  kPending = 0,
  kDelivered = 1,
  kFailed = 2,
  kRetrying = 3,
};

// The record of one delivery of one event to one webhook.
struct WebhookDelivery {
  base::Uuid id;
  base::Uuid webhook_id;
  base::Uuid payload_id;  // the body's "id" and the X-Delivery-ID header
  std::string event_type;
  WebhookDeliveryStatus status = WebhookDeliveryStatus::kPending;
  std::uint32_t attempts = 0;
  std::optional<base::Timestamp> last_attempt_at;
  std::optional<std::uint16_t> response_status;
  std::optional<std::string> response_body;  // of a response that was not a success
  std::optional<std::string> error;
  base::Timestamp created_at;
};

// The delivery records of a store, per webhook, oldest first. Safe to share between threads.
class DeliveryHistory {
 public:
  // Appends the record to the webhook's queue and drops the oldest records beyond `limit`.
  void record(const base::Uuid& webhook_id, WebhookDelivery delivery, std::size_t limit);
  // A copy of the webhook's records, oldest first.
  std::vector<WebhookDelivery> for_webhook(const base::Uuid& webhook_id) const;
  // The number of records held over all webhooks.
  std::size_t size() const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<base::Uuid, std::deque<WebhookDelivery>> queues_;
};

}  // namespace veltrane::embedded
