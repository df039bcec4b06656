/*
 * Fans each sent event out to subscriber queues that the channel holds only weakly. send prunes
 * subscriptions whose holders are gone, offers the event to each live one under the channel lock,
 * and counts it as dropped when none took it. Each queue trims its own oldest event when full.
 */
#include "embedded/events/event_channel.h"

#include <algorithm>
#include <utility>

namespace veltrane::embedded {

std::optional<core::CommerceEvent> EventSubscription::try_next() {
  std::lock_guard lock(mutex_);
  if (unread_.empty()) return std::nullopt;
  core::CommerceEvent event = std::move(unread_.front());
  unread_.pop_front();
  return event;
}

std::uint64_t EventSubscription::missed() const {
  std::lock_guard lock(mutex_);
  return missed_;
}

void EventSubscription::offer(const core::CommerceEvent& event) {
  std::lock_guard lock(mutex_);
  // A capacity of 0 keeps nothing: every offered event counts as missed.
  if (capacity_ == 0) {
    ++missed_;
    return;
  }
  // Example: capacity 2 holding e1 and e2, offered e3: e1 is dropped, missed becomes 1, and the
  // queue holds e2, e3.
  if (unread_.size() >= capacity_) {
    unread_.pop_front();
    ++missed_;
  }
  unread_.push_back(event);
}

std::shared_ptr<EventSubscription> EventChannel::subscribe() {
  auto subscription = std::make_shared<EventSubscription>(capacity_);
  std::lock_guard lock(mutex_);
  subscribers_.push_back(subscription);
  return subscription;
}

void EventChannel::send(const core::CommerceEvent& event) {
  published_.fetch_add(1);
  std::size_t reached = 0;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
    for (const std::weak_ptr<EventSubscription>& weak : subscribers_) {
      if (const auto subscriber = weak.lock()) {
        subscriber->offer(event);
        ++reached;
      }
    }
  }
  if (reached == 0) dropped_.fetch_add(1);
}

}  // namespace veltrane::embedded
