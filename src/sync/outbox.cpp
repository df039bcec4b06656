/*
 * Keeps the local queue of events waiting to be pushed, plus a separate bounded ring of events.
 * The outbox stores each event next to its pre-rendered indented text, so document() can rebuild
 * the whole outbox file by joining texts. Every change to events_ must be mirrored in texts_ at
 * the same position. append numbers the event and persists it, undoing every change if persisting
 * fails; the removal, restore and put_back methods change memory only and leave writing to
 * persist.
 */
#include "sync/outbox.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "sync/state_files.h"
#include "sync/sync_error.h"

namespace veltrane::sync {

// A capacity of 0 becomes 1, so append can always take at least one event.
Outbox::Outbox(std::size_t capacity, std::optional<std::string> path, std::string temporary)
    : path_(std::move(path)),
      temporary_(std::move(temporary)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

namespace {

// One waiting event as it stands in the outbox file: an element of the "events" array, two
// levels deep in the indented document.
std::string event_text(const SyncEvent& event) {
  std::string out;
  // Depth 2 matches the four-space indent that kBeforeEvent puts in front of each element in
  // document().
  base::json::Writer writer(out, base::json::Layout::kIndented, 2);
  write_sync_event_json(writer, event);
  return out;
}

}  // namespace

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
  // The event is rendered before either list changes, so a throw here leaves the outbox untouched.
  std::string text = event_text(event);
  events_.push_back(std::move(event));
  try {
    texts_.push_back(std::move(text));
  } catch (...) {
    events_.pop_back();  // the two lists never drop out of step
    throw;
  }
  // Example: with next_sequence_ at 7, this event gets 7 and the counter becomes 8. If persisting
  // throws, both lists lose the event and the counter returns to 7.
  next_sequence_ = sequence + 1;
  try {
    persist();
  } catch (...) {
    events_.pop_back();
    texts_.pop_back();
    next_sequence_ = sequence;
    throw;
  }
  return sequence;
}

std::string Outbox::document() const {
  // The layout of the indented writer, spelled out: the events are joined, not written again.
  constexpr std::string_view kHead = "{\n  \"events\": [";
  constexpr std::string_view kBeforeEvent = "\n    ";
  constexpr std::string_view kCloseEvents = "\n  ]";
  constexpr std::string_view kNext = ",\n  \"next_sequence\": ";
  const std::string next = std::to_string(next_sequence_);
  // An empty list closes right after the bracket, giving "events": [] just as the indented writer
  // would.
  const std::string_view close = texts_.empty() ? std::string_view("]") : kCloseEvents;
  // The 2 counts the closing "\n}". The total is exact, so out never reallocates while the
  // document is appended.
  std::size_t size = kHead.size() + close.size() + kNext.size() + next.size() + 2;
  for (const std::string& text : texts_) size += kBeforeEvent.size() + text.size();
  if (!texts_.empty()) size += texts_.size() - 1;  // the commas

  std::string out;
  out.reserve(size);
  out.append(kHead);
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i != 0) out.push_back(',');
    out.append(kBeforeEvent);
    out.append(texts_[i]);
  }
  out.append(close);
  out.append(kNext);
  out.append(next);
  out.append("\n}");
  return out;
}

void Outbox::persist() {
  // Without a path the outbox lives only in memory, yet it is still marked as written. If
  // replace_file throws, file_stale_ keeps its previous value.
  if (path_) replace_file(StateFile::kOutbox, *path_, temporary_, document());
  file_stale_ = false;
}

// Reinstates both lists without touching next_sequence_ or the file, so the texts given must be
// the ones that belong to those events.
void Outbox::put_back(Contents contents) {
  events_ = std::move(contents.events);
  texts_ = std::move(contents.texts);
}

template <class Drop>
void Outbox::remove_where(Drop drop) {
  // This is a stable compaction. kept never exceeds i, so drop(i) sees event i before it is moved,
  // and drop always receives original positions. Example: with three events and dropping {1},
  // event 2 moves to slot 1 and both lists shrink to 2.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (drop(i)) continue;
    if (kept != i) {
      events_[kept] = std::move(events_[i]);
      texts_[kept] = std::move(texts_[i]);
    }
    ++kept;
  }
  events_.resize(kept);
  texts_.resize(kept);
}

void Outbox::remove_ids(const std::unordered_set<base::Uuid>& ids) {
  remove_where([&](std::size_t i) { return ids.count(events_[i].id) != 0; });
}

void Outbox::remove_positions(const std::unordered_set<std::size_t>& positions) {
  remove_where([&](std::size_t i) { return positions.count(i) != 0; });
}

void Outbox::restore(std::vector<SyncEvent> events, std::uint64_t next_sequence) {
  events_ = std::move(events);
  texts_.clear();
  texts_.reserve(events_.size());
  // Texts are re-rendered from the events, and nothing is written to the file.
  for (const SyncEvent& event : events_) texts_.push_back(event_text(event));
  next_sequence_ = next_sequence;
}

namespace {
constexpr std::size_t kInitialBufferSlots = 1024;
}

EventBuffer::EventBuffer(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  // Large capacities reserve at most 1024 slots up front; beyond that, slots_ grows on demand.
  slots_.reserve(std::min(capacity_, kInitialBufferSlots));
}

void EventBuffer::push(SyncEvent event) {
  if (slots_.size() < capacity_) {
    // Still growing: the ring has not wrapped, so the oldest is at index 0.
    slots_.push_back(std::move(event));
    ++size_;
    return;
  }
  // When full, the oldest slot is overwritten and front_ steps on, while size_ stays at capacity_.
  // Example: with capacity 3 and pushes a, b, c, d, the slots hold d, b, c with front_ at 1, so
  // copy yields b, c, d.
  slots_[front_] = std::move(event);
  front_ = (front_ + 1) % capacity_;
}

std::vector<SyncEvent> EventBuffer::copy() const {
  std::vector<SyncEvent> out;
  out.reserve(size_);
  // Before the ring wraps, front_ is 0, so the modulo changes nothing. When the buffer is empty,
  // the loop never runs, so there is no modulo by 0.
  for (std::size_t i = 0; i < size_; ++i) out.push_back(slots_[(front_ + i) % slots_.size()]);
  return out;
}

std::vector<SyncEvent> EventBuffer::drain() {
  std::vector<SyncEvent> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    out.push_back(std::move(slots_[(front_ + i) % slots_.size()]));
  }
  // Resetting all three fields returns the buffer to its growing phase.
  slots_.clear();
  front_ = 0;
  size_ = 0;
  return out;
}

}  // namespace veltrane::sync
