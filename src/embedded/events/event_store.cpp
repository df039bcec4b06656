/*
 * Keeps recently published events as JSON in a fixed-size ring and decodes them on read. append
 * does the entity lookup, serialization and numbering before taking the exclusive lock, then
 * places the entry; readers share the lock, walk the ring oldest first through at, and decode each
 * match. Sequence numbers come from an atomic counter, not from the ring.
 */
#include "embedded/events/event_store.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/errors.h"
#include "embedded/events/event_entity.h"

namespace veltrane::embedded {

InMemoryEventStore::InMemoryEventStore(std::size_t capacity, const base::Clock& clock)
    // A full store evicts before it adds, so even a capacity of 0 keeps the latest event.
    : capacity_(capacity), slots_(std::max<std::size_t>(capacity, 1)), clock_(clock) {
  ring_.reserve(slots_);
}

std::uint64_t InMemoryEventStore::append(const core::CommerceEvent& event) {
  StoredEvent entry;
  const EventEntity entity = event_entity(event);
  entry.entity_type = std::string(entity.type);
  entry.entity_id = entity.id;
  entry.payload.reserve(128);
  // A serialization failure becomes an internal CommerceError, and no sequence number is used up,
  // because numbering comes after.
  try {
    event.serialize(entry.payload);
  } catch (const std::exception& e) {
    throw core::CommerceError::internal(std::string("Failed to serialize event: ") + e.what());
  }
  // fetch_add returns the old value, so the first append gets 1, the same value sequence() reports
  // afterwards.
  const std::uint64_t sequence = sequence_.fetch_add(1) + 1;
  entry.sequence = sequence;
  entry.id = base::Uuid::new_v4();
  entry.event_type = std::string(event.event_type());
  entry.stored_at = clock_.now();

  std::unique_lock lock(mutex_);
  // Moves only from here on, none of which throws: the ring is never left half changed.
  if (ring_.size() < slots_) {
    ring_.push_back(std::move(entry));
  } else {
    // Example: slots 3 holding 1, 2, 3 with oldest_ 0; appending 4 overwrites slot 0, oldest_
    // becomes 1, and a walk from the oldest reads 2, 3, 4.
    ring_[oldest_] = std::move(entry);
    oldest_ = (oldest_ + 1) % slots_;
  }
  return sequence;
}

const StoredEvent& InMemoryEventStore::at(std::size_t position) const {
  // Before the ring is full oldest_ stays 0, so this is plain indexing; the callers' loops only
  // pass positions below ring_.size(), so an empty ring is never indexed.
  return ring_[(oldest_ + position) % ring_.size()];
}

core::CommerceEvent InMemoryEventStore::decode(const StoredEvent& entry) {
  core::events::DecodeFailure failure;
  std::optional<core::CommerceEvent> event =
      core::CommerceEvent::from_json(entry.payload, &failure);
  if (!event) {
    throw core::CommerceError::internal("Failed to deserialize event " + entry.id.to_string() +
                                        ": " + failure.text());
  }
  return std::move(*event);
}

std::vector<core::CommerceEvent> InMemoryEventStore::events_since(std::uint64_t after,
                                                                  std::uint32_t limit) const {
  std::vector<core::CommerceEvent> events;
  if (limit == 0) return events;
  std::shared_lock lock(mutex_);
  for (std::size_t i = 0; i < ring_.size() && events.size() < limit; ++i) {
    const StoredEvent& entry = at(i);
    // A decode failure throws and discards the events gathered so far.
    if (entry.sequence > after) events.push_back(decode(entry));
  }
  return events;
}

std::vector<core::CommerceEvent> InMemoryEventStore::events_for_entity(
    std::string_view entity_type, std::string_view entity_id) const {
  std::vector<core::CommerceEvent> events;
  std::shared_lock lock(mutex_);
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    const StoredEvent& entry = at(i);
    if (entry.entity_type == entity_type && entry.entity_id == entity_id) {
      events.push_back(decode(entry));
    }
  }
  return events;
}

std::uint64_t InMemoryEventStore::sequence() const {
  return sequence_.load();
}

std::size_t InMemoryEventStore::size() const {
  std::shared_lock lock(mutex_);
  return ring_.size();
}

}  // namespace veltrane::embedded
