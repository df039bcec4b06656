// The broadcast side of the event bus: a bounded channel on which every published event is
// offered to in-process subscribers. Sending never waits: a subscriber that falls more than the
// channel's capacity behind loses its oldest unread events. The store itself attaches no
// subscriber, so there every event offered is counted as dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/events/commerce_event.h"

namespace veltrane::embedded {

// One subscriber's queue; it stops receiving when the last reference to it goes.
class EventSubscription {
 public:
  explicit EventSubscription(std::size_t capacity) : capacity_(capacity) {}

  // The oldest unread event, or nullopt when there is none. Never waits.
  std::optional<core::CommerceEvent> try_next();
  // Events this subscriber lost by falling behind.
  std::uint64_t missed() const;

 private:
  friend class EventChannel;
  void offer(const core::CommerceEvent& event);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<core::CommerceEvent> unread_;
  std::uint64_t missed_ = 0;
};

class EventChannel {
 public:
  explicit EventChannel(std::size_t capacity) : capacity_(capacity) {}

  std::shared_ptr<EventSubscription> subscribe();

  // Offers a copy of the event to every live subscriber; counts it as published, and as
  // dropped when there is none.
  void send(const core::CommerceEvent& event);

  std::size_t capacity() const { return capacity_; }
  std::uint64_t published() const { return published_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<EventSubscription>> subscribers_;
  std::atomic<std::uint64_t> published_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace veltrane::embedded
