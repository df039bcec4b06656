#include "sync/outbox.h"

#include <algorithm>
#include <limits>

#include "sync/engine_state.h"
#include "sync/state_files.h"
#include "sync/sync_error.h"

namespace veltrane::sync {

Outbox::Outbox(std::size_t capacity, std::optional<std::string> path, std::string temporary)
    : path_(std::move(path)),
      temporary_(std::move(temporary)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

std::uint64_t Outbox::append(SyncEvent event) {
  if (event.sequence_authority == SequenceAuthority::kCanonicalRemote) {
    throw SyncError::invalid_event(
        "canonical remote events cannot be appended to the local outbox");
  }
  if (events_.size() >= capacity_) throw SyncError::outbox_full(capacity_, events_.size());
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  // The last value stays unused so that a sequence is never handed out twice or wraps to 0.
  if (next_sequence_ == kLast) throw SyncError::sequence_out_of_range(kLast, kLast - 1);
  const std::uint64_t sequence = next_sequence_;
  event.sequence = sequence;
  event.sequence_authority = SequenceAuthority::kLocalOutbox;
  events_.push_back(std::move(event));
  next_sequence_ = sequence + 1;
  try {
    persist();
  } catch (...) {
    events_.pop_back();
    next_sequence_ = sequence;
    throw;
  }
  return sequence;
}

void Outbox::persist() const {
  if (!path_) return;
  std::string text;
  base::json::Writer writer(text, base::json::Layout::kIndented);
  write_outbox_snapshot_json(writer, events_, next_sequence_);
  replace_file(StateFile::kOutbox, *path_, temporary_, text);
}

void Outbox::remove_ids(const std::unordered_set<base::Uuid>& ids) {
  std::erase_if(events_, [&](const SyncEvent& event) { return ids.count(event.id) != 0; });
}

void Outbox::remove_at(std::size_t index) {
  events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Outbox::restore(std::vector<SyncEvent> events, std::uint64_t next_sequence) {
  events_ = std::move(events);
  next_sequence_ = next_sequence;
}

namespace {
constexpr std::size_t kInitialBufferSlots = 1024;
}

EventBuffer::EventBuffer(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  slots_.reserve(std::min(capacity_, kInitialBufferSlots));
}

void EventBuffer::push(SyncEvent event) {
  if (slots_.size() < capacity_) {
    // Still growing: the ring has not wrapped, so the oldest is at index 0.
    slots_.push_back(std::move(event));
    ++size_;
    return;
  }
  slots_[front_] = std::move(event);
  front_ = (front_ + 1) % capacity_;
}

std::vector<SyncEvent> EventBuffer::copy() const {
  std::vector<SyncEvent> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(slots_[(front_ + i) % slots_.size()]);
  return out;
}

std::vector<SyncEvent> EventBuffer::drain() {
  std::vector<SyncEvent> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    out.push_back(std::move(slots_[(front_ + i) % slots_.size()]));
  }
  slots_.clear();
  front_ = 0;
  size_ = 0;
  return out;
}

}  // namespace veltrane::sync
