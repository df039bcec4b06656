/*
 * Tests which registered webhooks a WebhookDispatcher delivers a published event to, how many
 * events and deliveries it runs at once, that the event builder runs once per dispatch, registry
 * add, replace and remove, and how per-webhook delivery history is trimmed. Every delivery goes to
 * a loopback FakeHttpServer. Its handler can route requests through a Gate, which holds them so a
 * test can count how many are in flight at the same time. Tests call wait_idle before reading
 * deliveries() or server.requests(), so every spawned delivery has finished by then.
 */
#include "embedded/events/webhook_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// FakeHttpServer::reply adds Content-Length and Connection: close, so this is a complete 200 reply
// with an empty body.
FakeReply ok() {
  return {FakeHttpServer::reply(200, "OK", {}, "")};
}

// Each call gets a fresh random id, so separate hooks never replace one another in the registry.
// The first test shows that an empty events list matches every event type.
Webhook hook(const std::string& url, std::vector<std::string> events = {}, bool active = true) {
  Webhook webhook;
  webhook.id = base::Uuid::new_v4();
  webhook.url = url;
  webhook.events = std::move(events);
  webhook.active = active;
  return webhook;
}

void publish(WebhookDispatcher& dispatcher, const std::string& event_type) {
  const WebhookEvent event = sample_event(event_type);
  // The builder captures a copy of an event built beforehand, so every call to it returns the same
  // value.
  dispatcher.spawn_deliveries(event_type, [event] { return event; });
}

// Holds every request until released, counting how many are held at once.
class Gate {
 public:
  // Holds the request until the gate opens or its turn (arrival order) is let through.
  FakeReply pass() {
    std::unique_lock lock(mutex_);
    // The turn is this request's zero-based arrival index. Because release needs turn <
    // let_through_, let_one_through frees waiting requests strictly in arrival order.
    const std::size_t turn = arrived_++;
    // arrived_ already includes this request, so the peak counts it as held.
    most_held_ = std::max(most_held_, held());
    // Wakes wait_for_held callers as well as the other held requests.
    changed_.notify_all();
    // Once open_ is set, every request passes, including ones that arrive later.
    changed_.wait(lock, [&] { return open_ || turn < let_through_; });
    return ok();
  }
  void wait_for_held(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A timeout fails the assertion after 20 seconds. ASSERT_TRUE inside a void helper returns
    // only from the helper, not from the calling test.
    ASSERT_TRUE(
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held() >= count; }));
  }
  void let_one_through() {
    std::lock_guard lock(mutex_);
    ++let_through_;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::size_t most_held() {
    std::lock_guard lock(mutex_);
    return most_held_;
  }

 private:
  // Counts arrivals not yet released by turn. The min keeps the subtraction from wrapping when
  // releases outnumber arrivals: arrived 2 with let_through 3 gives 0.
  std::size_t held() const { return arrived_ - std::min(arrived_, let_through_); }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t arrived_ = 0;
  std::size_t let_through_ = 0;
  std::size_t most_held_ = 0;
  bool open_ = false;
};

// Matching on the event type is exact and case-sensitive. "Order_Created" and
// "a2_a_quote_requested" receive nothing, and neither does the inactive hook.
TEST(WebhookDispatcher, DeliversToTheActiveWebhooksThatWantTheEvent) {
  FakeHttpServer server([](const ReceivedRequest&) { return ok(); });
  base::FixedClock clock;
  WebhookDispatcher dispatcher(WebhookConfig{}, loopback_client(), clock);
  const Webhook orders = hook(server.url("/orders"), {"order_created"});
  const Webhook all = hook(server.url("/all"));
  const Webhook inactive = hook(server.url("/inactive"), {}, false);
  const Webhook capitals = hook(server.url("/capitals"), {"Order_Created"});
  const Webhook quotes = hook(server.url("/quotes"), {"a2a_quote_requested"});
  const Webhook tags = hook(server.url("/tags"), {"a2_a_quote_requested"});
  for (const Webhook& webhook : {orders, all, inactive, capitals, quotes, tags}) {
    dispatcher.add_webhook(webhook);
  }

  publish(dispatcher, "order_created");
  // Waiting between the two publishes keeps the first event's deliveries from competing with the
  // second's.
  ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));
  publish(dispatcher, "a2a_quote_requested");
  ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));

  const std::pair<const Webhook*, std::vector<std::string>> expected[] = {
      {&orders, {"order_created"}},
      {&all, {"order_created", "a2a_quote_requested"}},
      {&inactive, {}},
      {&capitals, {}},
      {&quotes, {"a2a_quote_requested"}},
      {&tags, {}},
  };
  // Both lists are sorted because the order in which deliveries are recorded does not need to
  // match the order of publishing.
  for (const auto& [webhook, types] : expected) {
    std::vector<std::string> delivered;
    for (const WebhookDelivery& record : dispatcher.deliveries(webhook->id)) {
      EXPECT_EQ(record.status, WebhookDeliveryStatus::kDelivered);
      delivered.push_back(record.event_type);
    }
    std::sort(delivered.begin(), delivered.end());
    std::vector<std::string> wanted = types;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(delivered, wanted) << webhook->url;
  }
  // 4 requests = orders 1 + all 2 + quotes 1. Hooks that do not match produce no request at all.
  EXPECT_EQ(server.requests().size(), 4u);
}

// With no webhooks, and then with only a non-matching one, the builder is never called. The port-9
// URL is therefore never contacted.
TEST(WebhookDispatcher, NoMatchingWebhookStartsNothing) {
  base::FixedClock clock;
  WebhookDispatcher dispatcher(WebhookConfig{}, loopback_client(), clock);
  std::atomic<int> made{0};
  dispatcher.spawn_deliveries("order_created", [&] {
    ++made;
    return sample_event();
  });
  dispatcher.add_webhook(hook("http://127.0.0.1:9/", {"order_cancelled"}));
  dispatcher.spawn_deliveries("order_created", [&] {
    ++made;
    return sample_event();
  });
  EXPECT_TRUE(dispatcher.wait_idle(milliseconds(5000)));
  EXPECT_EQ(made.load(), 0);
}

// Events that arrive while every dispatch permit is taken are dropped, not queued.
TEST(WebhookDispatcher, AnEventFindingEveryPermitTakenReachesNoWebhook) {
  Gate gate;
  FakeHttpServer server([&](const ReceivedRequest& request) {
    return request.target == "/held" ? gate.pass() : ok();
  });
  base::FixedClock clock;
  // The long client timeout keeps the held requests from timing out before the gate opens.
  WebhookDispatcher dispatcher(WebhookConfig{}, loopback_client(milliseconds(30'000)), clock);
  const Webhook held = hook(server.url("/held"), {"order_created"});
  const Webhook late = hook(server.url("/late"), {"order_cancelled"});
  dispatcher.add_webhook(held);
  dispatcher.add_webhook(late);

  for (std::size_t i = 0; i < kWebhookDispatchPermits; ++i) publish(dispatcher, "order_created");
  // Waiting until all held requests have arrived guarantees that every permit is taken before the
  // next publish.
  gate.wait_for_held(kWebhookDispatchPermits);
  publish(dispatcher, "order_cancelled");
  gate.open();
  ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));

  EXPECT_EQ(dispatcher.deliveries(held.id).size(), kWebhookDispatchPermits);
  EXPECT_TRUE(dispatcher.deliveries(late.id).empty());
  // The permits are back: the next event is delivered.
  publish(dispatcher, "order_cancelled");
  ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));
  EXPECT_EQ(dispatcher.deliveries(late.id).size(), 1u);
  // The total counts the held deliveries plus the single later delivery. The dropped event made no
  // request.
  EXPECT_EQ(server.requests().size(), kWebhookDispatchPermits + 1);
}

// A limit of 0 behaves like 1, and a limit of 8 is capped in effect by the 4 hooks.
TEST(WebhookDispatcher, DeliveriesOfOneEventRunAtMostTheLimitAtOnce) {
  struct Case {
    std::size_t max_concurrent;
    std::size_t expected_most;
  };
  constexpr std::size_t kHooks = 4;
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{8, 4}}) {
    Gate gate;
    FakeHttpServer server([&](const ReceivedRequest&) { return gate.pass(); });
    WebhookConfig config;
    config.max_concurrent_deliveries = c.max_concurrent;
    base::FixedClock clock;
    WebhookDispatcher dispatcher(config, loopback_client(), clock);
    std::vector<Webhook> webhooks;
    for (std::size_t i = 0; i < kHooks; ++i) {
      webhooks.push_back(hook(server.url("/" + std::to_string(i))));
      dispatcher.add_webhook(webhooks.back());
    }
    publish(dispatcher, "order_created");
    // Each request is held until the limit's worth have arrived (or all that are left), then
    // one is let through: a delivery started beyond the limit would be held alongside them.
    for (std::size_t left = kHooks; left > 0; --left) {
      // Near the end, fewer than the limit remain. With limit 2 and one delivery left, the wait is
      // for 1.
      gate.wait_for_held(std::min(c.expected_most, left));
      gate.let_one_through();
    }
    ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));
    EXPECT_EQ(gate.most_held(), c.expected_most) << c.max_concurrent;
    for (const Webhook& webhook : webhooks) {
      EXPECT_EQ(dispatcher.deliveries(webhook.id).size(), 1u);
    }
    // With a limit of 1, requests reach the server one at a time, in the order the hooks were
    // added.
    if (c.expected_most == 1) {
      // One at a time, in registry order.
      std::vector<std::string> targets;
      for (const ReceivedRequest& request : server.requests()) targets.push_back(request.target);
      EXPECT_EQ(targets, (std::vector<std::string>{"/0", "/1", "/2", "/3"}));
    }
  }
}

// The builder runs once per spawn_deliveries call, not once per webhook: 2 dispatches to 3 hooks
// make 2 builds and 6 requests.
TEST(WebhookDispatcher, TheEventIsMadeOncePerDispatch) {
  FakeHttpServer server([](const ReceivedRequest&) { return ok(); });
  base::FixedClock clock;
  WebhookDispatcher dispatcher(WebhookConfig{}, loopback_client(), clock);
  for (int i = 0; i < 3; ++i) dispatcher.add_webhook(hook(server.url("/")));
  std::atomic<int> made{0};
  for (int i = 0; i < 2; ++i) {
    dispatcher.spawn_deliveries("order_created", [&] {
      ++made;
      return sample_event();
    });
  }
  ASSERT_TRUE(dispatcher.wait_idle(milliseconds(20'000)));
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(server.requests().size(), 6u);
}

// Re-adding a webhook with an existing id replaces it in place, keeping its position. Removing an
// id that is already gone returns false.
TEST(WebhookDispatcher, RegistryAddsReplacesAndRemoves) {
  base::FixedClock clock;
  WebhookDispatcher dispatcher(WebhookConfig{}, loopback_client(), clock);
  Webhook first = hook("http://a.example/");
  const Webhook second = hook("http://b.example/");
  dispatcher.add_webhook(first);
  dispatcher.add_webhook(second);
  first.url = "http://c.example/";
  dispatcher.add_webhook(first);
  std::vector<std::string> urls;
  for (const Webhook& webhook : dispatcher.webhooks()) urls.push_back(webhook.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://c.example/", "http://b.example/"}));
  EXPECT_TRUE(dispatcher.remove_webhook(first.id));
  EXPECT_FALSE(dispatcher.remove_webhook(first.id));
  ASSERT_EQ(dispatcher.webhooks().size(), 1u);
  EXPECT_EQ(dispatcher.webhooks()[0].id, second.id);
}

// record_delivery keeps at most `limit` records per webhook and drops the oldest first. Limit 3
// with records 1..5 keeps 3, 4 and 5, and a limit of 0 keeps none. Another webhook's records stay
// untouched.
TEST(WebhookDispatcher, RecordingKeepsTheNewestRecordsPerWebhook) {
  struct Case {
    std::size_t limit;
    std::size_t recorded;
    std::vector<std::uint32_t> kept;  // `attempts` used as a serial number
  };
  const Case cases[] = {
      {3, 5, {3, 4, 5}},
      {5, 5, {1, 2, 3, 4, 5}},
      {1000, 1001, {}},  // checked by size below
      {0, 2, {}},
  };
  for (const Case& c : cases) {
    DeliveryHistory history;
    const base::Uuid id = base::Uuid::new_v4();
    const base::Uuid other = base::Uuid::new_v4();
    WebhookDelivery untouched;
    untouched.attempts = 77;
    // The other webhook's record is made first, under a large limit, so trimming `id` must not
    // touch it.
    WebhookDispatcher::record_delivery(history, other, untouched, 1000);
    for (std::uint32_t i = 1; i <= c.recorded; ++i) {
      WebhookDelivery record;
      record.attempts = i;
      WebhookDispatcher::record_delivery(history, id, record, c.limit);
    }
    const std::vector<WebhookDelivery> held = history.for_webhook(id);
    // The expected size is min(limit, recorded), so the limit-0 case expects 0 records.
    EXPECT_EQ(held.size(), std::min(c.limit, c.recorded)) << c.limit;
    if (c.limit == 1000) {
      // Limit 1000 with 1001 records drops only the first, leaving records 2 through 1001.
      EXPECT_EQ(held.front().attempts, 2u);
      EXPECT_EQ(held.back().attempts, 1001u);
    } else {
      std::vector<std::uint32_t> kept;
      for (const WebhookDelivery& record : held) kept.push_back(record.attempts);
      EXPECT_EQ(kept, c.kept) << c.limit;
    }
    ASSERT_EQ(history.for_webhook(other).size(), 1u);
    EXPECT_EQ(history.for_webhook(other)[0].attempts, 77u);
  }
}

}  // namespace
}  // namespace veltrane::embedded
