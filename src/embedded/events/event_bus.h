// The event bus: the one place a domain change is announced. Publishing hands the event, in
// this order, to the event store, the broadcast channel and the webhook dispatcher; it never
// fails and never waits for the network.
#pragma once

#include <cstddef>
#include <memory>

#include "core/events/commerce_event.h"
#include "embedded/events/event_channel.h"
#include "embedded/events/event_store.h"
#include "embedded/events/webhook_dispatcher.h"
#include "embedded/events/webhook_records.h"

namespace veltrane::embedded {

struct EventBusConfig {
  std::size_t channel_capacity = 1024;
  std::size_t store_capacity = 10000;
  WebhookConfig webhook;
};

class EventBus {
 public:
  // The store's bus: a channel of 1024 events, a webhook dispatcher with the default webhook
  // settings, and an in-memory event store of 10000 events.
  EventBus();
  // A bus over given parts; either the store or the dispatcher may be absent.
  EventBus(EventBusConfig config, std::shared_ptr<EventStore> store,
           std::unique_ptr<WebhookDispatcher> dispatcher);
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  // Stores the event (its sequence number follows publishing order), offers it on the channel,
  // then starts webhook deliveries for it. A failure in any of them stays there.
  void publish(core::CommerceEvent event) noexcept;

  const EventBusConfig& config() const { return config_; }
  EventChannel& channel() { return channel_; }
  const std::shared_ptr<EventStore>& store() const { return store_; }
  WebhookDispatcher* dispatcher() const { return dispatcher_.get(); }

 private:
  EventBusConfig config_;
  EventChannel channel_;
  std::shared_ptr<EventStore> store_;
  // Last, so it goes first: its workers stop before anything else of the bus does.
  std::unique_ptr<WebhookDispatcher> dispatcher_;
};

}  // namespace veltrane::embedded
