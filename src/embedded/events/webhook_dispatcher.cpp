/*
 * Keeps the webhook registry and fans each published event out to the webhooks that want it.
 * Publishing selects matches under a shared registry lock, takes one of a fixed number of dispatch
 * permits without waiting, and spawns a DispatchRun; with no match or no free permit the event is
 * dropped. The run builds the event once, then starts deliveries a few at a time, each finished
 * one starting the next. The permit returns only when the run is gone, bounding the events in
 * flight.
 */
#include "embedded/events/webhook_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace veltrane::embedded {

// A counting semaphore taken without waiting. A permit is a token that gives the permit back
// when its last copy goes, even if that happens after the dispatcher is gone.
class WebhookDispatcher::Permits : public std::enable_shared_from_this<Permits> {
 public:
  explicit Permits(std::size_t count) : free_(count) {}

  // A failed compare_exchange_weak reloads free, so the loop retries on the current count and
  // yields nullptr once it reads 0. The token's deleter holds a shared pointer to this object, so
  // a late release still has a counter to increment.
  std::shared_ptr<void> try_acquire() {
    std::size_t free = free_.load();
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1)) {
        auto self = shared_from_this();
        return std::shared_ptr<void>(self.get(), [self](void*) { self->free_.fetch_add(1); });
      }
    }
    return nullptr;
  }

 private:
  std::atomic<std::size_t> free_;
};

namespace {

// One event's dispatch: starts its deliveries in registry order, at most `limit` at a time,
// and holds a dispatch permit until the last of them has ended.
class DispatchRun : public std::enable_shared_from_this<DispatchRun> {
 public:
  DispatchRun(std::shared_ptr<const DeliveryContext> context, std::vector<Webhook> webhooks,
              std::function<WebhookEvent()> make_event, std::size_t limit,
              std::shared_ptr<void> permit)
      : context_(std::move(context)),
        webhooks_(std::move(webhooks)),
        make_event_(std::move(make_event)),
        limit_(limit),
        permit_(std::move(permit)) {}

  // Runs on the runtime, building the event once for all deliveries, then releases make_event_.
  // Surplus launches return at once when fewer webhooks than limit_ remain.
  void start() {
    event_ = std::make_shared<const WebhookEvent>(make_event_());
    make_event_ = nullptr;
    for (std::size_t i = 0; i < limit_; ++i) launch_next();
  }

 private:
  // Each delivery's done calls this again, so at most limit_ run at once. The done callback holds
  // the run, and with it the permit, until the last delivery ends.
  void launch_next() {
    Webhook webhook;
    {
      std::lock_guard lock(mutex_);
      if (next_ >= webhooks_.size()) return;
      webhook = std::move(webhooks_[next_++]);
    }
    auto self = shared_from_this();
    if (!deliver(context_, std::move(webhook), event_, [self] { self->launch_next(); })) {
      // The runtime is shutting down: start nothing more.
      std::lock_guard lock(mutex_);
      next_ = webhooks_.size();
    }
  }

  std::shared_ptr<const DeliveryContext> context_;
  std::vector<Webhook> webhooks_;
  std::function<WebhookEvent()> make_event_;
  std::shared_ptr<const WebhookEvent> event_;
  const std::size_t limit_;
  std::shared_ptr<void> permit_;
  std::mutex mutex_;
  std::size_t next_ = 0;
};

}  // namespace

WebhookDispatcher::WebhookDispatcher(WebhookConfig config)
    : WebhookDispatcher(config, WebhookClient::for_config(config), base::default_clock()) {}

// The clock is kept by address, so it must outlive the dispatcher and its deliveries.
WebhookDispatcher::WebhookDispatcher(WebhookConfig config, WebhookClient client,
                                     const base::Clock& clock)
    : context_(std::make_shared<DeliveryContext>()),
      permits_(std::make_shared<Permits>(kWebhookDispatchPermits)),
      runtime_(std::make_unique<WebhookRuntime>(kWebhookWorkerThreads)) {
  context_->runtime = runtime_.get();
  context_->client = std::move(client);
  context_->config = std::move(config);
  context_->history = std::make_shared<DeliveryHistory>();
  context_->clock = &clock;
}

WebhookDispatcher::~WebhookDispatcher() = default;

// A known id is replaced in place, keeping its registry position; a new one is appended.
void WebhookDispatcher::add_webhook(Webhook webhook) {
  std::unique_lock lock(registry_mutex_);
  const auto same = std::find_if(registry_.begin(), registry_.end(),
                                 [&](const Webhook& held) { return held.id == webhook.id; });
  if (same != registry_.end()) {
    *same = std::move(webhook);
  } else {
    registry_.push_back(std::move(webhook));
  }
}

bool WebhookDispatcher::remove_webhook(const base::Uuid& id) {
  std::unique_lock lock(registry_mutex_);
  const auto removed = std::remove_if(registry_.begin(), registry_.end(),
                                      [&](const Webhook& held) { return held.id == id; });
  const bool found = removed != registry_.end();
  registry_.erase(removed, registry_.end());
  return found;
}

std::vector<Webhook> WebhookDispatcher::webhooks() const {
  std::shared_lock lock(registry_mutex_);
  return registry_;
}

struct WebhookDispatcher::Selection {
  std::vector<Webhook> webhooks;
  std::shared_ptr<void> permit;
};

// Callers hold registry_mutex_. Matches are copied, so later registry changes leave this dispatch
// alone; a permit is tried only when something matches.
std::optional<WebhookDispatcher::Selection> WebhookDispatcher::select(std::string_view event_type) {
  Selection selection;
  for (const Webhook& webhook : registry_) {
    if (webhook.wants(event_type)) selection.webhooks.push_back(webhook);
  }
  if (selection.webhooks.empty()) return std::nullopt;
  selection.permit = permits_->try_acquire();
  if (!selection.permit) return std::nullopt;
  return selection;
}

void WebhookDispatcher::start(Selection selection, std::function<WebhookEvent()> make_event) {
  // The run starts only `limit` deliveries up front, so 0 would start none.
  const std::size_t limit = std::max<std::size_t>(context_->config.max_concurrent_deliveries, 1);
  auto run =
      std::make_shared<DispatchRun>(context_, std::move(selection.webhooks), std::move(make_event),
                                    limit, std::move(selection.permit));
  // When the runtime takes no task, dropping the run gives the permit back.
  runtime_->spawn([run] { run->start(); });
}

void WebhookDispatcher::spawn_deliveries(const core::CommerceEvent& event) {
  // Publishing never fails: an event that cannot be dispatched reaches no webhook.
  try {
    std::shared_lock lock(registry_mutex_);
    std::optional<Selection> selection = select(event.event_type());
    if (!selection) return;
    // The copy lets the JSON be built later on the runtime, after the caller's event is gone.
    start(std::move(*selection), [copy = event] { return webhook_event(copy); });
  } catch (...) {
  }
}

void WebhookDispatcher::spawn_deliveries(std::string_view event_type,
                                         std::function<WebhookEvent()> make_event) {
  try {
    std::shared_lock lock(registry_mutex_);
    std::optional<Selection> selection = select(event_type);
    if (!selection) return;
    start(std::move(*selection), std::move(make_event));
  } catch (...) {
  }
}

std::vector<WebhookDelivery> WebhookDispatcher::deliveries(const base::Uuid& webhook_id) const {
  return context_->history->for_webhook(webhook_id);
}

void WebhookDispatcher::record_delivery(DeliveryHistory& history, const base::Uuid& webhook_id,
                                        WebhookDelivery delivery, std::size_t limit) {
  history.record(webhook_id, std::move(delivery), limit);
}

bool WebhookDispatcher::wait_idle(std::chrono::milliseconds timeout) const {
  return runtime_->wait_idle(timeout);
}

}  // namespace veltrane::embedded
