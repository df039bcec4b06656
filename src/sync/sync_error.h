// The one error type of the sync layer: a closed set of kinds, each with a fixed display text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrane::sync {

enum class SyncErrorKind {
  kOutboxFull,
  kBufferFull,
  kTransport,
  kTrust,
  kEntityConflict,
  kNotInitialized,
  kRecordNotFound,
  kSerialization,
  kStorage,
  kInvalidConfig,
  kDuplicateEventId,
  kInvalidEvent,
  kSequenceOutOfRange,
};

// what() is the display text, e.g. "invalid config: agent_id must not be empty". Lower-layer
// failures are folded into the text of one kind where they are raised; there is no nesting.
class SyncError : public std::runtime_error {
 public:
  static SyncError outbox_full(std::uint64_t capacity, std::uint64_t current);
  static SyncError buffer_full(std::uint64_t capacity);
  static SyncError transport(std::string text);
  static SyncError trust(std::string text);
  static SyncError entity_conflict(std::string entity_type, std::string entity_id,
                                   std::string detail);
  static SyncError not_initialized();
  static SyncError record_not_found(std::string text);
  static SyncError serialization(std::string text);
  static SyncError storage(std::string text);
  static SyncError invalid_config(std::string text);
  static SyncError duplicate_event_id(std::string event_id);
  static SyncError invalid_event(std::string text);
  static SyncError sequence_out_of_range(std::uint64_t sequence, std::uint64_t head);

  // The same error with every spelling of `secret` in its texts replaced by `mark`
  // (base::redact_secret).
  SyncError redacted(std::string_view secret, std::string_view mark) const;

  SyncErrorKind kind() const noexcept { return kind_; }
  // The carried text: the detail of the text kinds, the event id of kDuplicateEventId, the
  // detail of kEntityConflict; empty for the kinds that carry only numbers or nothing.
  const std::string& text() const noexcept { return text_; }
  const std::string& entity_type() const noexcept { return entity_type_; }
  const std::string& entity_id() const noexcept { return entity_id_; }
  // capacity (kOutboxFull, kBufferFull) or sequence (kSequenceOutOfRange).
  std::uint64_t first_number() const noexcept { return first_; }
  // current (kOutboxFull) or head (kSequenceOutOfRange).
  std::uint64_t second_number() const noexcept { return second_; }

 private:
  SyncError(SyncErrorKind kind, const std::string& display);

  SyncErrorKind kind_;
  std::string text_;
  std::string entity_type_;
  std::string entity_id_;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
};

}  // namespace veltrane::sync
