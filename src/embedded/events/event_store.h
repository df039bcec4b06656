// The event store: the most recent published events of one open store, each with a store-wide
// sequence number and the entity it concerns, read back by position in the stream or by entity.
// In memory only; it is not the database's events table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/events/commerce_event.h"

namespace veltrane::embedded {

// Operations throw core::CommerceError (kind Internal) on failure.
class EventStore {
 public:
  virtual ~EventStore() = default;

  // Stores the event and returns its sequence number (the first event of a store has 1).
  virtual std::uint64_t append(const core::CommerceEvent& event) = 0;
  // Up to `limit` events numbered above `after`, oldest first.
  virtual std::vector<core::CommerceEvent> events_since(std::uint64_t after,
                                                        std::uint32_t limit) const = 0;
  // Every held event filed under that entity (compared byte for byte), oldest first.
  virtual std::vector<core::CommerceEvent> events_for_entity(std::string_view entity_type,
                                                             std::string_view entity_id) const = 0;
  // The last sequence number handed out; 0 before the first append. Never fails.
  virtual std::uint64_t sequence() const = 0;
};

// One held event: its JSON text and what it is filed under.
struct StoredEvent {
  base::Uuid id;
  std::uint64_t sequence = 0;
  std::string event_type;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::string payload;  // the event's JSON form
  base::Timestamp stored_at;
};

// Keeps the `capacity` most recent events (at least the latest one) in a ring whose room is
// taken once, so appending never reallocates and eviction costs nothing extra. Appends from
// several threads are safe, but the store's order follows sequence order only when appends do
// not race (the event bus appends under the store mutex).
class InMemoryEventStore final : public EventStore {
 public:
  explicit InMemoryEventStore(std::size_t capacity,
                              const base::Clock& clock = base::default_clock());

  std::uint64_t append(const core::CommerceEvent& event) override;
  std::vector<core::CommerceEvent> events_since(std::uint64_t after,
                                                std::uint32_t limit) const override;
  std::vector<core::CommerceEvent> events_for_entity(std::string_view entity_type,
                                                     std::string_view entity_id) const override;
  std::uint64_t sequence() const override;

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const;

 private:
  // The held entry at `position` from the oldest; callers hold the lock.
  const StoredEvent& at(std::size_t position) const;
  static core::CommerceEvent decode(const StoredEvent& entry);

  const std::size_t capacity_;
  const std::size_t slots_;  // capacity_, or 1 for a capacity of 0
  const base::Clock& clock_;
  std::atomic<std::uint64_t> sequence_{0};
  mutable std::shared_mutex mutex_;
  std::vector<StoredEvent> ring_;  // grows to its reserved room, then is overwritten in place
  std::size_t oldest_ = 0;         // index of the oldest entry once the ring is full
};

}  // namespace veltrane::embedded
