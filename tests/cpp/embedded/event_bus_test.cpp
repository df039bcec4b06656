/*
 * Tests EventBus, which on publish appends the event to an EventStore, offers it on an
 * EventChannel broadcast to subscribers, and hands it to a WebhookDispatcher. By default the
 * channel holds 1024 events and the in-memory store 10000, and a send with no subscribers counts
 * as dropped. SpyStore either records the channel's published count at each append, proving the
 * store is written before the channel, or fails every append to show the channel and webhooks
 * still run. Webhook tests use a fake HTTP server with a loopback client and wait for the
 * dispatcher to go idle before reading what was delivered.
 */
#include "embedded/events/event_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "core/errors.h"
#include "event_test_support.h"
#include "fakes/http_server.h"
#include "webhook_test_support.h"

namespace veltrane::embedded {
namespace {

using std::chrono::milliseconds;
using testing::at;
using testing::dec;
using testing::order_created;
using veltrane::testing::FakeHttpServer;
using veltrane::testing::FakeReply;
using veltrane::testing::ReceivedRequest;
namespace events = core::events;

// A store that fails every append, or records what the channel had counted at each append.
class SpyStore : public EventStore {
 public:
  // fail_ chooses between the throwing and the recording behaviour.
  explicit SpyStore(bool fail) : fail_(fail) {}
  // Set by the test once the bus exists, because the channel belongs to the bus; a recording
  // append reads through it, so it must be set before the first publish.
  const EventChannel* channel = nullptr;
  std::vector<std::uint64_t> published_at_append;

  std::uint64_t append(const core::CommerceEvent&) override {
    if (fail_) throw core::CommerceError::internal("store unavailable");
    published_at_append.push_back(channel->published());
    // Returns 1, 2 and so on, the number of recorded appends, as the sequence number.
    return published_at_append.size();
  }
  std::vector<core::CommerceEvent> events_since(std::uint64_t, std::uint32_t) const override {
    return {};
  }
  std::vector<core::CommerceEvent> events_for_entity(std::string_view,
                                                     std::string_view) const override {
    return {};
  }
  std::uint64_t sequence() const override { return published_at_append.size(); }

 private:
  bool fail_;
};

// Builds a dispatcher with the default WebhookConfig, the loopback client from
// webhook_test_support and the given clock.
std::unique_ptr<WebhookDispatcher> loopback_dispatcher(const base::Clock& clock) {
  return std::make_unique<WebhookDispatcher>(WebhookConfig{}, testing::loopback_client(), clock);
}

TEST(EventBus, PublishingWithoutWebhooksStoresAndCountsTheEvent) {
  EventBus bus;
  EXPECT_EQ(bus.channel().capacity(), 1024u);
  auto* store = dynamic_cast<InMemoryEventStore*>(bus.store().get());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->capacity(), 10000u);

  const core::CommerceEvent first = order_created(1);
  const core::CommerceEvent second = order_created(2);
  bus.publish(first);
  EXPECT_EQ(store->sequence(), 1u);
  EXPECT_EQ(bus.channel().published(), 1u);
  // With no subscriber, the event counts as both published and dropped.
  EXPECT_EQ(bus.channel().dropped(), 1u);
  bus.publish(second);
  EXPECT_EQ(store->events_since(0, 10), (std::vector<core::CommerceEvent>{first, second}));
  EXPECT_EQ(bus.channel().dropped(), 2u);
  // The default bus has a dispatcher with no webhooks, so it reports idle even with a zero wait.
  EXPECT_TRUE(bus.dispatcher()->wait_idle(milliseconds(0)));
}

TEST(EventBus, StoresBeforeOfferingAndOffersToSubscribers) {
  auto spy = std::make_shared<SpyStore>(false);
  // No dispatcher is passed, so this publish path involves only the store and the channel.
  EventBus bus(EventBusConfig{}, spy, nullptr);
  spy->channel = &bus.channel();
  const auto subscription = bus.channel().subscribe();
  const core::CommerceEvent first = order_created(1);
  bus.publish(first);
  bus.publish(order_created(2));
  // At the first append the channel had published 0 events and at the second 1, so each event is
  // stored before it is sent on the channel.
  EXPECT_EQ(spy->published_at_append, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(subscription->try_next(), first);
  // One live subscriber means neither send was dropped.
  EXPECT_EQ(bus.channel().dropped(), 0u);
}

TEST(EventBus, AFailingStoreDoesNotStopTheChannelOrTheWebhooks) {
  FakeHttpServer server(
      [](const ReceivedRequest&) { return FakeReply{FakeHttpServer::reply(200, "OK", {}, "")}; });
  base::FixedClock clock;
  // Every append throws, and publish must still reach the channel and the webhook.
  EventBus bus(EventBusConfig{}, std::make_shared<SpyStore>(true), loopback_dispatcher(clock));
  Webhook webhook;
  webhook.id = base::Uuid::new_v4();
  webhook.url = server.url("/");
  bus.dispatcher()->add_webhook(webhook);

  bus.publish(order_created(1));
  // The store threw, yet the channel still counted the event.
  EXPECT_EQ(bus.channel().published(), 1u);
  // Deliveries run asynchronously, so the test waits up to 20 seconds for the dispatcher to empty
  // its queue.
  ASSERT_TRUE(bus.dispatcher()->wait_idle(milliseconds(20'000)));
  const auto records = bus.dispatcher()->deliveries(webhook.id);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, WebhookDeliveryStatus::kDelivered);
}

TEST(EventBus, WebhooksGetTheEventByItsTypeNameWithItsOwnJson) {
  FakeHttpServer server([](const ReceivedRequest&) {
    return FakeReply{FakeHttpServer::reply(204, "No Content", {}, "")};
  });
  base::FixedClock clock;
  EventBus bus(EventBusConfig{}, std::make_shared<InMemoryEventStore>(10),
               loopback_dispatcher(clock));
  Webhook webhook;
  webhook.id = base::Uuid::new_v4();
  webhook.url = server.url("/quotes");
  // The webhook filters by event type name, so the first published order event matches no webhook
  // and is not delivered.
  webhook.events = {"a2a_quote_requested"};
  bus.dispatcher()->add_webhook(webhook);

  // The nanosecond part, 250000000, appears in the body's timestamp as .250 seconds.
  const core::CommerceEvent quote =
      events::A2AQuoteRequested{base::Uuid::new_v4(),
                                base::Uuid::new_v4(),
                                base::Uuid::new_v4(),
                                dec("99.90"),
                                3,
                                *base::Timestamp::from_unix(1'714'566'600, 250'000'000)};
  bus.publish(order_created(1));  // wanted by no webhook
  bus.publish(quote);
  ASSERT_TRUE(bus.dispatcher()->wait_idle(milliseconds(20'000)));

  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The header carries the name a2a_quote_requested, while the event's own JSON below uses the
  // type a2_a_quote_requested, so both spellings are checked.
  EXPECT_EQ(requests[0].header("X-Event-Type"), "a2a_quote_requested");
  const std::string& body = requests[0].body;
  const std::string data = quote.to_json();
  ASSERT_TRUE(data.starts_with(R"({"type":"a2_a_quote_requested",)"));
  // The body ends with event_type, timestamp and data, and data is the event's own to_json text
  // embedded as is.
  EXPECT_TRUE(body.ends_with(R"(,"event_type":"a2a_quote_requested",)"
                             R"("timestamp":"2024-05-01T12:30:00.250Z","data":)" +
                             data + "}"))
      << body;
  // The body is one JSON object with the four members in this order.
  const base::json::Value tree = base::json::parse(body);
  const base::json::Object& members = tree.as_object();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].key, "id");
  // The delivery id in the body matches the X-Delivery-ID header.
  EXPECT_EQ(members[0].value.as_string(), requests[0].header("X-Delivery-ID"));
  EXPECT_EQ(members[3].key, "data");
}

TEST(EventChannel, BroadcastsToLiveSubscribersAndDropsWithoutThem) {
  // Each subscriber can hold two unread events.
  EventChannel channel(2);
  channel.send(order_created(1));
  // This event is sent before any subscriber exists, so it is dropped and never seen later.
  EXPECT_EQ(channel.dropped(), 1u);

  auto first = channel.subscribe();
  auto second = channel.subscribe();
  for (std::uint64_t n = 2; n <= 4; ++n) channel.send(order_created(n));
  EXPECT_EQ(channel.published(), 4u);
  // Events 2 to 4 reached subscribers, so dropped stays at 1.
  EXPECT_EQ(channel.dropped(), 1u);
  // Room for two: the oldest unread event is lost.
  EXPECT_EQ(first->missed(), 1u);
  // Event 2 was pushed out by event 4, so the first subscriber reads 3 and then 4.
  EXPECT_EQ(first->try_next()->get_if<events::OrderCreated>()->item_count, 3u);
  EXPECT_EQ(first->try_next()->get_if<events::OrderCreated>()->item_count, 4u);
  EXPECT_FALSE(first->try_next().has_value());
  // The second subscriber lost event 2 in the same way and also starts at 3.
  EXPECT_EQ(second->try_next()->get_if<events::OrderCreated>()->item_count, 3u);

  // Destroying the subscriptions removes them, so the next send has no live receiver and counts as
  // dropped.
  first.reset();
  second.reset();
  channel.send(order_created(5));
  EXPECT_EQ(channel.dropped(), 2u);
}

}  // namespace
}  // namespace veltrane::embedded
