#include "embedded/events/webhook_delivery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/hex.h"
#include "embedded/events/webhook_dispatcher.h"
#include "fakes/http_server.h"
#include "webhook_test_support.h"

namespace veltrane::embedded {
namespace {

using std::chrono::milliseconds;
using testing::loopback_client;
using testing::sample_event;
using veltrane::testing::FakeHttpServer;
using veltrane::testing::FakeReply;
using veltrane::testing::ReceivedRequest;

const base::Timestamp kNow = *base::Timestamp::from_unix(1'714'566'600, 0);

FakeReply answer(int status, std::string_view body = "") {
  return {FakeHttpServer::reply(status, "Whatever", {}, body)};
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One dispatcher with one webhook; deliver() publishes the sample event and waits for the record.
class Delivery {
 public:
  explicit Delivery(std::string url, WebhookConfig config = fast_config(),
                    WebhookClient client = loopback_client())
      : clock_(kNow), dispatcher_(config, std::move(client), clock_) {
    webhook_.id = base::Uuid::new_v4();
    webhook_.url = std::move(url);
  }

  static WebhookConfig fast_config() {
    WebhookConfig config;
    config.retry_base_delay_ms = 10;
    return config;
  }

  Webhook& webhook() { return webhook_; }

  WebhookDelivery deliver(WebhookEvent event = sample_event()) {
    dispatcher_.add_webhook(webhook_);
    dispatcher_.spawn_deliveries(event.event_type, [event] { return event; });
    EXPECT_TRUE(dispatcher_.wait_idle(milliseconds(20'000)));
    const std::vector<WebhookDelivery> records = dispatcher_.deliveries(webhook_.id);
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? WebhookDelivery{} : records.front();
  }

 private:
  base::FixedClock clock_;
  WebhookDispatcher dispatcher_;
  Webhook webhook_;
};

std::vector<std::string> our_header_lines(const ReceivedRequest& request) {
  std::vector<std::string> lines;
  for (const std::string& line : request.header_lines) {
    if (line.starts_with("X-") || line.starts_with("Content-Type") || line.starts_with("Accept")) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(WebhookDelivery, SendsTheSignedPayloadWithItsHeaders) {
  FakeHttpServer server([](const ReceivedRequest&) { return answer(204); });
  Delivery delivery(server.url("/hooks/in?src=1"));
  delivery.webhook().secret = "s3cret";
  delivery.webhook().headers = {{"X-Event-Type", "extra"}, {"Authorization", "Bearer t"}};
  const WebhookDelivery record = delivery.deliver();

  EXPECT_EQ(record.status, WebhookDeliveryStatus::kDelivered);
  EXPECT_EQ(record.attempts, 1u);
  EXPECT_EQ(record.response_status, 204);
  EXPECT_FALSE(record.response_body.has_value());
  EXPECT_FALSE(record.error.has_value());
  EXPECT_EQ(record.webhook_id, delivery.webhook().id);
  EXPECT_EQ(record.event_type, "order_created");
  EXPECT_EQ(record.created_at, kNow);
  EXPECT_EQ(record.last_attempt_at, kNow);
  EXPECT_EQ(record.payload_id.version(), 4u);
  EXPECT_NE(record.id, record.payload_id);

  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/hooks/in?src=1");
  const std::string id = record.payload_id.to_string();
  EXPECT_EQ(request.body, R"({"id":")" + id +
                              R"(","event_type":"order_created",)"
                              R"("timestamp":"2024-05-01T12:30:00.250Z","data":)" +
                              testing::kSampleEventJson + "}");
  const std::string signature =
      "sha256=" + base::hex_encode(base::hmac_sha256("s3cret", request.body));
  EXPECT_EQ(our_header_lines(request), (std::vector<std::string>{
                                           "Accept: */*",
                                           "Content-Type: application/json",
                                           "X-Webhook-ID: " + delivery.webhook().id.to_string(),
                                           "X-Event-Type: order_created",
                                           "X-Delivery-ID: " + id,
                                           "X-Delivery-Attempt: 1",
                                           "X-Signature: " + signature,
                                           "X-Event-Type: extra",
                                       }));
  EXPECT_EQ(request.header("Authorization"), "Bearer t");
}

TEST(WebhookDelivery, SignsWithAnEmptySecretAndNotWithoutOne) {
  struct Case {
    std::optional<std::string> secret;
  };
  for (const Case& c : {Case{std::string()}, Case{std::nullopt}}) {
    FakeHttpServer server([](const ReceivedRequest&) { return answer(200); });
    Delivery delivery(server.url("/"));
    delivery.webhook().secret = c.secret;
    delivery.deliver();
    const ReceivedRequest request = server.requests().at(0);
    if (c.secret) {
      EXPECT_EQ(request.header("X-Signature"),
                "sha256=" + base::hex_encode(base::hmac_sha256("", request.body)));
    } else {
      EXPECT_FALSE(request.header("X-Signature").has_value());
    }
  }
}

TEST(WebhookDelivery, RetriesWithBackOffAndKeepsTheLastAnswer) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  FakeHttpServer server([&](const ReceivedRequest&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(std::chrono::steady_clock::now());
    return answer(500, "failure " + std::to_string(arrivals.size()));
  });
  WebhookConfig config;
  config.retry_base_delay_ms = 40;
  Delivery delivery(server.url("/"), config);
  delivery.webhook().secret = "k";
  const WebhookDelivery record = delivery.deliver();

  EXPECT_EQ(record.status, WebhookDeliveryStatus::kFailed);
  EXPECT_EQ(record.attempts, 4u);
  EXPECT_EQ(record.response_status, 500);
  EXPECT_EQ(record.response_body, "failure 4");
  EXPECT_FALSE(record.error.has_value());

  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].header("X-Delivery-Attempt"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].header("X-Delivery-ID"), record.payload_id.to_string());
    EXPECT_EQ(requests[i].header("X-Signature"), requests[0].header("X-Signature"));
    EXPECT_EQ(requests[i].body, requests[0].body);
  }
  // Waits of 40, 80 and 160 ms between the attempts.
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], milliseconds(40 << (i - 1))) << i;
  }
}

TEST(WebhookDelivery, OutcomeOfEachKindOfAnswer) {
  struct Case {
    std::string name;
    std::vector<FakeReply> replies;  // the last one repeats
    std::uint32_t max_retries;
    WebhookDeliveryStatus status;
    std::uint32_t attempts;
    std::optional<std::uint16_t> response_status;
    std::optional<std::string> response_body;
  };
  const std::string invalid_utf8 = "bad \xC3\x28 \xF0\x9F\x98 end \xFF";
  const Case cases[] = {
      {"success after failure",
       {answer(503, "busy"), answer(200, "ok")},
       3,
       WebhookDeliveryStatus::kDelivered,
       2,
       200,
       std::nullopt},
      // A redirect is not followed: it is an unsuccessful answer like any other.
      {"redirect",
       {{FakeHttpServer::reply(302, "Found", {{"Location", "/moved"}}, "moved")}},
       1,
       WebhookDeliveryStatus::kFailed,
       2,
       302,
       "moved"},
      {"no retries", {answer(500, "no")}, 0, WebhookDeliveryStatus::kFailed, 1, 500, "no"},
      {"invalid UTF-8",
       {answer(400, invalid_utf8)},
       0,
       WebhookDeliveryStatus::kFailed,
       1,
       400,
       "bad \xEF\xBF\xBD( \xEF\xBF\xBD end \xEF\xBF\xBD"},
      {"oversized body",
       {answer(500, std::string(100'000, 'x'))},
       0,
       WebhookDeliveryStatus::kFailed,
       1,
       500,
       std::string(kWebhookMaxResponseBytes, 'x')},
      {"created",
       {answer(201, "made")},
       3,
       WebhookDeliveryStatus::kDelivered,
       1,
       201,
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::atomic<std::size_t> served{0};
    FakeHttpServer server([&](const ReceivedRequest&) {
      const std::size_t n = served.fetch_add(1);
      return c.replies[std::min(n, c.replies.size() - 1)];
    });
    WebhookConfig config = Delivery::fast_config();
    config.max_retries = c.max_retries;
    Delivery delivery(server.url("/start"), config);
    const WebhookDelivery record = delivery.deliver();
    EXPECT_EQ(record.status, c.status) << c.name;
    EXPECT_EQ(record.attempts, c.attempts) << c.name;
    EXPECT_EQ(record.response_status, c.response_status) << c.name;
    EXPECT_EQ(record.response_body, c.response_body) << c.name;
    EXPECT_FALSE(record.error.has_value()) << c.name;
    EXPECT_EQ(server.requests().size(), c.attempts) << c.name;
    for (const ReceivedRequest& request : server.requests()) {
      EXPECT_EQ(request.target, "/start") << c.name;
    }
  }
}

TEST(WebhookDelivery, FailuresWithoutAResponseKeepTheClientsText) {
  WebhookConfig config = Delivery::fast_config();
  config.max_retries = 2;
  Delivery refused("http://127.0.0.1:" + std::to_string(closed_port()) + "/", config);
  const WebhookDelivery record = refused.deliver();
  EXPECT_EQ(record.status, WebhookDeliveryStatus::kFailed);
  EXPECT_EQ(record.attempts, 3u);
  EXPECT_FALSE(record.response_status.has_value());
  ASSERT_TRUE(record.error.has_value());
  EXPECT_TRUE(record.error->starts_with("connection failed: ")) << *record.error;

  // A receiver that never answers is cut off by the total time-out.
  FakeHttpServer silent([](const ReceivedRequest&) { return FakeReply{"", true}; });
  config.max_retries = 0;
  Delivery slow(silent.url("/"), config, loopback_client(milliseconds(300)));
  const auto started = std::chrono::steady_clock::now();
  const WebhookDelivery timed_out = slow.deliver();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(5000));
  EXPECT_EQ(timed_out.status, WebhookDeliveryStatus::kFailed);
  EXPECT_EQ(timed_out.attempts, 1u);
  ASSERT_TRUE(timed_out.error.has_value());
  EXPECT_TRUE(timed_out.error->starts_with("request timed out: ")) << *timed_out.error;
}

TEST(WebhookDelivery, AnUnsendableHeaderFailsEveryAttempt) {
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200); });
  WebhookConfig config = Delivery::fast_config();
  config.max_retries = 1;
  Delivery delivery(server.url("/"), config);
  delivery.webhook().headers = {{"X-Note", "line\nbreak"}};
  const WebhookDelivery record = delivery.deliver();
  EXPECT_EQ(record.status, WebhookDeliveryStatus::kFailed);
  EXPECT_EQ(record.attempts, 2u);
  EXPECT_EQ(record.error, "invalid value for header `X-Note`: control byte \\x0a at position 4");
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(WebhookDelivery, NothingIsSentWhenTheDeliveryCannotStart) {
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200); });
  struct Case {
    std::string name;
    std::string url;
    WebhookClient client;
    WebhookEvent event;
    std::string error;
  };
  WebhookEvent unwritable = sample_event();
  unwritable.json.reset();
  unwritable.json_error = "number out of range";
  const Case cases[] = {
      {"local name", "http://localhost:" + std::to_string(server.port()) + "/", loopback_client(),
       sample_event(), "unsafe webhook URL"},
      // The store's own policy refuses the loopback receiver.
      {"production policy", server.url("/"), WebhookClient::for_config(WebhookConfig{}),
       sample_event(), "unsafe webhook URL"},
      {"unwritable event", server.url("/"), loopback_client(), unwritable,
       "failed to serialize payload: number out of range"},
  };
  for (const Case& c : cases) {
    Delivery delivery(c.url, Delivery::fast_config(), c.client);
    const WebhookDelivery record = delivery.deliver(c.event);
    EXPECT_EQ(record.status, WebhookDeliveryStatus::kFailed) << c.name;
    EXPECT_EQ(record.attempts, 0u) << c.name;
    EXPECT_EQ(record.error, c.error) << c.name;
    EXPECT_FALSE(record.last_attempt_at.has_value()) << c.name;
    EXPECT_FALSE(record.response_status.has_value()) << c.name;
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(WebhookDelivery, RetryDelayDoublesUpToItsCeiling) {
  const std::tuple<std::uint64_t, std::uint32_t, std::int64_t> cases[] = {
      {1000, 1, 1000},
      {1000, 2, 2000},
      {1000, 3, 4000},
      {1000, 6, 32000},
      {1000, 7, 60000},
      {1, 16, 32768},
      {1, 17, 60000},
      {1, 40, 60000},
      {0, 5, 0},
      {60000, 1, 60000},
      {~std::uint64_t{0}, 30, 60000},
  };
  for (const auto& [base_ms, retry, expected] : cases) {
    EXPECT_EQ(webhook_retry_delay(base_ms, retry).count(), expected) << base_ms << " " << retry;
  }
}

TEST(WebhookDelivery, ClientTimeOutsFollowTheConfiguration) {
  WebhookConfig config;
  EXPECT_EQ(WebhookClient::for_config(config).timeout, milliseconds(30'000));
  EXPECT_EQ(WebhookClient::for_config(config).connect_timeout, milliseconds(10'000));
  config.timeout_secs = 2;
  EXPECT_EQ(WebhookClient::for_config(config).timeout, milliseconds(2'000));
  EXPECT_EQ(WebhookClient::for_config(config).connect_timeout, milliseconds(2'000));
  config.timeout_secs = 0;
  EXPECT_EQ(WebhookClient::for_config(config).timeout, milliseconds(30'000));
  config.timeout_secs = ~std::uint64_t{0};
  EXPECT_GT(WebhookClient::for_config(config).timeout, milliseconds(0));
}

}  // namespace
}  // namespace veltrane::embedded
