// The local events waiting for the sequencer, numbered with local sequences and mirrored in the
// outbox file after every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/uuid.h"
#include "sync/event.h"

namespace veltrane::sync {

class Outbox {
 public:
  // The waiting events with their texts in the file, kept to be put back after a failed write.
  struct Contents {
    std::vector<SyncEvent> events;
    std::vector<std::string> texts;
  };

  // `path` is the outbox file (none: memory only); `temporary` is where its new text is written
  // before it replaces the file.
  Outbox(std::size_t capacity, std::optional<std::string> path, std::string temporary);

  // Numbers the event with the next local sequence, appends it and writes the file. Throws
  // SyncError (kInvalidEvent for a canonical remote event, kOutboxFull, or the write's error);
  // the outbox is then as before and no sequence is used up.
  std::uint64_t append(SyncEvent event);

  // Writes the outbox file from memory; does nothing without a path. Throws SyncError kStorage.
  // Once written, the file is no longer stale.
  void persist();
  // The whole text of the outbox file, joined from each event's text, which is written once,
  // when the event is appended or read, since a waiting event never changes.
  std::string document() const;

  const std::vector<SyncEvent>& events() const { return events_; }
  Contents save() const { return {events_, texts_}; }
  void put_back(Contents contents);
  std::size_t size() const { return events_.size(); }
  std::size_t capacity() const { return capacity_; }
  std::uint64_t next_sequence() const { return next_sequence_; }
  const std::optional<std::string>& path() const { return path_; }

  // Removes every event whose id is in `ids`, keeping the order of the rest.
  void remove_ids(const std::unordered_set<base::Uuid>& ids);
  // Removes the events at the positions in `positions`, keeping the order of the rest.
  void remove_positions(const std::unordered_set<std::size_t>& positions);

  // The file still holds events that memory has dropped because their answers are recorded in
  // the state file; it stays so until the next successful write.
  bool file_stale() const { return file_stale_; }
  void mark_file_stale() { file_stale_ = true; }

  // Used by opening only: the events and numbering read from the file.
  void restore(std::vector<SyncEvent> events, std::uint64_t next_sequence);

 private:
  template <class Drop>
  void remove_where(Drop drop);

  std::vector<SyncEvent> events_;
  std::vector<std::string> texts_;  // texts_[i] is events_[i] as the file holds it
  std::optional<std::string> path_;
  std::string temporary_;
  std::size_t capacity_;
  std::uint64_t next_sequence_ = 1;
  bool file_stale_ = false;
};

// A first-in first-out ring of pulled events: when full, a new event pushes out the oldest.
class EventBuffer {
 public:
  explicit EventBuffer(std::size_t capacity);

  void push(SyncEvent event);
  std::vector<SyncEvent> copy() const;
  std::vector<SyncEvent> drain();
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::vector<SyncEvent> slots_;
  std::size_t capacity_;
  std::size_t front_ = 0;  // index of the oldest event once the slots are all in use
  std::size_t size_ = 0;
};

}  // namespace veltrane::sync
