#include "embedded/events/event_bus.h"

#include <utility>

namespace veltrane::embedded {

// The parts are built in this order: channel, dispatcher, store.
EventBus::EventBus()
    : config_(),
      channel_(config_.channel_capacity),
      dispatcher_(std::make_unique<WebhookDispatcher>(config_.webhook)) {
  store_ = std::make_shared<InMemoryEventStore>(config_.store_capacity);
}

EventBus::EventBus(EventBusConfig config, std::shared_ptr<EventStore> store,
                   std::unique_ptr<WebhookDispatcher> dispatcher)
    : config_(std::move(config)),
      channel_(config_.channel_capacity),
      store_(std::move(store)),
      dispatcher_(std::move(dispatcher)) {}

void EventBus::publish(core::CommerceEvent event) noexcept {
  if (store_) {
    try {
      store_->append(event);
    } catch (...) {
      // The event is missing from the store; channel and webhooks still get it.
    }
  }
  try {
    channel_.send(event);
  } catch (...) {
  }
  // spawn_deliveries absorbs its own failures.
  if (dispatcher_) dispatcher_->spawn_deliveries(event);
}

}  // namespace veltrane::embedded
