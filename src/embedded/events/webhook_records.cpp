/*
 * Implements receiver matching and the per-webhook delivery history. The history's queues sit
 * behind one reader-writer lock: record takes it exclusively, while for_webhook and size share it.
 */
#include "embedded/events/webhook_records.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace veltrane::embedded {

// An inactive receiver matches nothing, even with an empty events list. For an active one, an
// empty list matches any type.
bool Webhook::wants(std::string_view event_type) const {
  if (!active) return false;
  return events.empty() || std::find(events.begin(), events.end(), event_type) != events.end();
}

void DeliveryHistory::record(const base::Uuid& webhook_id, WebhookDelivery delivery,
                             std::size_t limit) {
  std::unique_lock lock(mutex_);
  // operator[] creates an empty queue the first time a webhook id is recorded.
  std::deque<WebhookDelivery>& queue = queues_[webhook_id];
  queue.push_back(std::move(delivery));
  while (queue.size() > limit) queue.pop_front();
}

std::vector<WebhookDelivery> DeliveryHistory::for_webhook(const base::Uuid& webhook_id) const {
  std::shared_lock lock(mutex_);
  const auto found = queues_.find(webhook_id);
  if (found == queues_.end()) return {};
  return {found->second.begin(), found->second.end()};
}

std::size_t DeliveryHistory::size() const {
  std::shared_lock lock(mutex_);
  std::size_t total = 0;
  for (const auto& [id, queue] : queues_) total += queue.size();
  return total;
}

}  // namespace veltrane::embedded
