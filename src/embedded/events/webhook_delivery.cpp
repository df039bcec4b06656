/*
 * Carries one event to one webhook. deliver wraps the webhook, the event and the shared context in
 * a DeliveryRun and spawns its begin on the runtime. begin checks the URL, builds the body and
 * optional signature, then runs attempt 0. Each attempt sends one POST pinned to the checked
 * addresses, and after a non-2xx answer or transport error it spawns the next attempt after
 * webhook_retry_delay, until max_retries is reached. Every path ends in finish, which writes the
 * single record and calls done, while the tasks' captured shared pointers keep the run alive.
 */
#include "embedded/events/webhook_delivery.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/hex.h"
#include "base/http.h"
#include "base/json_writer.h"
#include "embedded/events/lossy_utf8.h"

namespace veltrane::embedded {

namespace http = base::http;

namespace {

constexpr std::uint64_t kMaxRetryDelayMs = 60'000;
// Caps the shift in webhook_retry_delay so base_delay_ms << doublings cannot overflow.
constexpr std::uint32_t kMaxBackoffDoublings = 16;

// One delivery in progress. Each attempt runs as its own task on the runtime, so the wait before
// a retry holds no worker.
class DeliveryRun : public std::enable_shared_from_this<DeliveryRun> {
 public:
  DeliveryRun(std::shared_ptr<const DeliveryContext> context, Webhook webhook,
              std::shared_ptr<const WebhookEvent> event, std::function<void()> done)
      : context_(std::move(context)),
        webhook_(std::move(webhook)),
        event_(std::move(event)),
        done_(std::move(done)) {}

  // Any exception prepare lets escape, from the clock, a UUID or building the body, still ends the
  // delivery with a failed record.
  void begin() {
    try {
      prepare();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

 private:
  void prepare() {
    record_.id = base::Uuid::new_v4();
    record_.webhook_id = webhook_.id;
    record_.payload_id = base::Uuid::new_v4();
    record_.event_type = event_->event_type;
    record_.created_at = context_->clock->now();

    // The check runs once, before any attempt; every retry reuses its addresses, so the host is
    // never looked up again.
    target_ = check_webhook_url(webhook_.url, context_->config.allowed_hosts,
                                context_->client.address_policy);
    if (!target_) return fail("unsafe webhook URL");
    if (!event_->json) return fail("failed to serialize payload: " + event_->json_error);

    record_.payload_id = base::Uuid::new_v4();
    body_ = webhook_payload(record_.payload_id, *event_);
    // Computed once because every attempt sends the same body bytes.
    if (webhook_.secret) signature_ = webhook_signature(*webhook_.secret, body_);
    attempt(0);
  }

  // send leaves the status at kDelivered, kRetrying or kFailed; an exception other than HttpError
  // escaping send counts as final failure even when retries remain.
  void attempt(std::uint32_t n) {
    try {
      send(n);
    } catch (const std::exception& e) {
      record_.error = e.what();
      record_.status = WebhookDeliveryStatus::kFailed;
    }
    const bool retry = record_.status == WebhookDeliveryStatus::kRetrying;
    // Once the next attempt is scheduled it may already be running: touch nothing after that.
    if (retry && schedule(n + 1)) return;
    // Not schedulable only when the store is going away; the record still ends whole.
    if (retry) record_.status = WebhookDeliveryStatus::kFailed;
    finish();
  }

  // Attempt n first waits webhook_retry_delay(base, n); the captured shared pointer keeps the run
  // alive across the wait. A throw becomes false, so attempt still ends the record.
  bool schedule(std::uint32_t n) {
    try {
      const auto delay = webhook_retry_delay(context_->config.retry_base_delay_ms, n);
      auto self = shared_from_this();
      return context_->runtime->spawn([self, n] { self->attempt(n); }, delay);
    } catch (...) {
      return false;
    }
  }

  void send(std::uint32_t n) {
    // Only the last of 2^32 attempts would not fit; the count stays at its ceiling then.
    record_.attempts = n == UINT32_MAX ? n : n + 1;
    record_.last_attempt_at = context_->clock->now();
    // Cleared so the record describes only the latest attempt.
    record_.response_status.reset();
    record_.response_body.reset();
    record_.error.reset();
    // n counts from 0: with max_retries = 3, attempts n = 0..3 run, four in all, and an
    // unsuccessful n = 3 is final.
    const bool last = n >= context_->config.max_retries;
    const WebhookDeliveryStatus unsuccessful =
        last ? WebhookDeliveryStatus::kFailed : WebhookDeliveryStatus::kRetrying;
    try {
      const http::Response response = http::send(request(n));
      // Clamped before narrowing: a negative status records as 0, one above 65535 as 65535.
      record_.response_status = static_cast<std::uint16_t>(std::clamp(response.status, 0, 65535));
      if (response.status >= 200 && response.status <= 299) {
        record_.status = WebhookDeliveryStatus::kDelivered;
        return;
      }
      // Redirects are not followed: a 3xx counts like any other answer that is not a success.
      record_.response_body = lossy_utf8(response.body);
      record_.status = unsuccessful;
    } catch (const http::HttpError& e) {
      record_.error = e.what();
      record_.status = unsuccessful;
    }
  }

  http::Request request(std::uint32_t n) const {
    const WebhookClient& client = context_->client;
    http::Request request;
    request.method = "POST";
    request.url = target_->url;
    request.headers.reserve(6 + webhook_.headers.size());
    request.headers.push_back({"Content-Type", "application/json"});
    request.headers.push_back({"X-Webhook-ID", webhook_.id.to_string()});
    request.headers.push_back({"X-Event-Type", event_->event_type});
    request.headers.push_back({"X-Delivery-ID", record_.payload_id.to_string()});
    // Widened so n = UINT32_MAX prints as 4294967296 rather than wrapping to 0.
    request.headers.push_back({"X-Delivery-Attempt", std::to_string(std::uint64_t{n} + 1)});
    if (signature_) request.headers.push_back({"X-Signature", *signature_});
    // The webhook's own headers follow the fixed ones, in their stored order.
    for (const auto& [name, value] : webhook_.headers) request.headers.push_back({name, value});
    request.body = body_;
    request.connect_timeout = client.connect_timeout;
    request.timeout = client.timeout;
    request.max_response_bytes = client.max_response_bytes;
    request.truncate_response_body = true;
    // Only the addresses that passed the check: a second lookup cannot move the request.
    for (const IpAddress& address : target_->addresses) {
      request.pinned_addresses.push_back(address.to_string());
    }
    return request;
  }

  void fail(std::string error) {
    record_.status = WebhookDeliveryStatus::kFailed;
    record_.error = std::move(error);
    finish();
  }

  // finished_ makes the record and the done call happen at most once, whichever path arrives here.
  void finish() {
    if (finished_) return;
    finished_ = true;
    // Only an exhausted allocator makes either throw; the dispatch must still go on.
    try {
      context_->history->record(webhook_.id, record_, context_->config.max_deliveries_per_webhook);
    } catch (...) {
    }
    try {
      if (done_) done_();
    } catch (...) {
    }
  }

  std::shared_ptr<const DeliveryContext> context_;
  Webhook webhook_;
  std::shared_ptr<const WebhookEvent> event_;
  std::function<void()> done_;
  WebhookDelivery record_;
  std::optional<WebhookTarget> target_;
  std::string body_;
  std::optional<std::string> signature_;
  bool finished_ = false;
};

// Saturates at the largest int64 millisecond count instead of overflowing; 30 gives 30000.
std::chrono::milliseconds saturated_millis(std::uint64_t seconds) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (seconds > kMax / 1000) return std::chrono::milliseconds(kMax);
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

}  // namespace

// When to_json throws, json stays empty, json_error keeps the message and the timestamp comes
// straight from the event, so the delivery can still record why it failed.
WebhookEvent webhook_event(const core::CommerceEvent& event) {
  WebhookEvent out;
  out.event_type = std::string(event.event_type());
  try {
    out.json = event.to_json();
  } catch (const std::exception& e) {
    out.json_error = e.what();
    out.timestamp = event.timestamp().to_rfc3339_z();
    return out;
  }
  // The writer puts "timestamp" last, and no string value holds an unescaped quote, so the last
  // `"timestamp":"` is that member: the body repeats its text exactly.
  constexpr std::string_view kKey = "\"timestamp\":\"";
  const std::size_t key = out.json->rfind(kKey);
  // For ...,"timestamp":"T"} start lands on T and end on its closing quote, so substr yields T; a
  // missing key or quote falls back to the event's own text.
  const std::size_t start = key == std::string::npos ? key : key + kKey.size();
  const std::size_t end = key == std::string::npos ? key : out.json->find('"', start);
  if (end == std::string::npos) {
    out.timestamp = event.timestamp().to_rfc3339_z();
  } else {
    out.timestamp = out.json->substr(start, end - start);
  }
  return out;
}

WebhookClient WebhookClient::for_config(const WebhookConfig& config) {
  WebhookClient client;
  // With timeout_secs 0 the HTTP default total applies; 5 gives 5000 ms. The connect time-out
  // below never exceeds the total.
  client.timeout =
      config.timeout_secs == 0 ? http::kDefaultTimeout : saturated_millis(config.timeout_secs);
  client.connect_timeout = std::min(http::kDefaultConnectTimeout, client.timeout);
  return client;
}

std::string webhook_payload(const base::Uuid& payload_id, const WebhookEvent& event) {
  // value() throws when there is no JSON; prepare checks json before calling this.
  const std::string& data = event.json.value();
  std::string body;
  body.reserve(data.size() + event.event_type.size() + event.timestamp.size() + 96);
  body += "{\"id\":\"";
  body += payload_id.to_string();
  body += "\",\"event_type\":";
  // Type and timestamp are escaped as JSON strings; data is appended as is, being JSON already.
  base::json::append_escaped_string(body, event.event_type);
  body += ",\"timestamp\":";
  base::json::append_escaped_string(body, event.timestamp);
  body += ",\"data\":";
  body += data;
  body += '}';
  return body;
}

std::string webhook_signature(std::string_view secret, std::string_view body) {
  return "sha256=" + base::hex_encode(base::hmac_sha256(secret, body));
}

std::chrono::milliseconds webhook_retry_delay(std::uint64_t base_delay_ms, std::uint32_t retry) {
  if (base_delay_ms >= kMaxRetryDelayMs) return std::chrono::milliseconds(kMaxRetryDelayMs);
  // With base 1000: retry 0 or 1 waits 1000 ms, retry 3 waits 4000 ms, retry 7 would be 64000 ms
  // and is cut to 60000.
  const std::uint32_t doublings = std::min(retry == 0 ? 0 : retry - 1, kMaxBackoffDoublings);
  // Below 60000 times at most 2^16: the product fits in 64 bits with room to spare.
  const std::uint64_t delay = std::min(base_delay_ms << doublings, kMaxRetryDelayMs);
  return std::chrono::milliseconds(static_cast<std::int64_t>(delay));
}

bool deliver(std::shared_ptr<const DeliveryContext> context, Webhook webhook,
             std::shared_ptr<const WebhookEvent> event, std::function<void()> done) {
  // Read before context is moved into the run. If spawn refuses the task, the run is dropped
  // unstarted: no record, no done.
  WebhookRuntime* runtime = context->runtime;
  auto run = std::make_shared<DeliveryRun>(std::move(context), std::move(webhook), std::move(event),
                                           std::move(done));
  return runtime->spawn([run] { run->begin(); });
}

}  // namespace veltrane::embedded
