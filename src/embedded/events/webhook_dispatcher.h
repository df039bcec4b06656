// The webhook side of a store's event bus: the receivers, the worker runtime, the dispatch
// permits and the delivery history. Each published event that some active receiver wants gets
// one background dispatch that delivers it with bounded concurrency; the publisher never waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/uuid.h"
#include "core/events/commerce_event.h"
#include "embedded/events/webhook_delivery.h"
#include "embedded/events/webhook_records.h"
#include "embedded/events/webhook_runtime.h"

namespace veltrane::embedded {

// Dispatches that may run at once; when all are taken, a published event reaches no webhook.
inline constexpr std::size_t kWebhookDispatchPermits = 8;
// Worker threads of the runtime, started only as deliveries need them.
inline constexpr std::size_t kWebhookWorkerThreads = 8;

class WebhookDispatcher {
 public:
  // The store's dispatcher: requests as WebhookClient::for_config says, the real clock.
  explicit WebhookDispatcher(WebhookConfig config);
  WebhookDispatcher(WebhookConfig config, WebhookClient client, const base::Clock& clock);
  // Stops the runtime: deliveries not started, and waits between attempts, are dropped;
  // requests in flight are waited for.
  ~WebhookDispatcher();
  WebhookDispatcher(const WebhookDispatcher&) = delete;
  WebhookDispatcher& operator=(const WebhookDispatcher&) = delete;

  // Registry. The store itself registers nothing; these serve embedders and tests.
  // Adds the receiver, or replaces the one with the same id in its place.
  void add_webhook(Webhook webhook);
  bool remove_webhook(const base::Uuid& id);
  std::vector<Webhook> webhooks() const;

  // For one published event: picks the active receivers that want its type and, if a permit
  // is free, starts one dispatch with them and a copy of the event, which is written as JSON on
  // a worker. Never throws and never waits for the network.
  void spawn_deliveries(const core::CommerceEvent& event);
  // The same for an event already in the form deliveries send; `make_event` runs on a worker,
  // once per dispatch, and only when a dispatch starts.
  void spawn_deliveries(std::string_view event_type, std::function<WebhookEvent()> make_event);

  // The delivery records of one receiver, oldest first.
  std::vector<WebhookDelivery> deliveries(const base::Uuid& webhook_id) const;

  // Appends the record to the receiver's history, keeping at most `limit` of its records.
  static void record_delivery(DeliveryHistory& history, const base::Uuid& webhook_id,
                              WebhookDelivery delivery, std::size_t limit);

  // Waits until no dispatch or delivery is pending; false when the time-out passed first.
  bool wait_idle(std::chrono::milliseconds timeout) const;

  const WebhookConfig& config() const { return context_->config; }

 private:
  class Permits;
  struct Selection;

  // Under the registry's read lock: the receivers that want the event and a permit, or nothing.
  std::optional<Selection> select(std::string_view event_type);
  void start(Selection selection, std::function<WebhookEvent()> make_event);

  std::shared_ptr<DeliveryContext> context_;
  std::shared_ptr<Permits> permits_;
  mutable std::shared_mutex registry_mutex_;
  std::vector<Webhook> registry_;
  // Last, so it is destroyed first: its workers are joined while everything they use exists.
  std::unique_ptr<WebhookRuntime> runtime_;
};

}  // namespace veltrane::embedded
