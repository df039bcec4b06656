/*
 * Builds every SyncError through a named factory. Each factory composes the display text that
 * std::runtime_error keeps as what(), then fills the fields the accessors read: text_ for the text
 * kinds, the entity names for conflicts, and first_ and second_ for the numeric kinds. The private
 * constructor sets only the kind and the display, so each factory assigns the rest after it.
 * redacted copies an existing error field by field.
 */
#include "sync/sync_error.h"

#include <utility>

#include "base/redact.h"

namespace veltrane::sync {

// Reached only through the factories. Every field it does not set keeps its default: empty strings
// and zero numbers.
SyncError::SyncError(SyncErrorKind kind, const std::string& display)
    : std::runtime_error(display), kind_(kind) {}

// Redacts what() and text_ separately, since the display is text_ behind a kind prefix. Rebuilding
// from what() keeps that prefix while the secret is replaced. The numbers hold no text and are
// copied unchanged.
SyncError SyncError::redacted(std::string_view secret, std::string_view mark) const {
  SyncError e(kind_, base::redact_secret(what(), secret, mark));
  e.text_ = base::redact_secret(text_, secret, mark);
  e.entity_type_ = base::redact_secret(entity_type_, secret, mark);
  e.entity_id_ = base::redact_secret(entity_id_, secret, mark);
  e.first_ = first_;
  e.second_ = second_;
  return e;
}

// For example, capacity 100 and current 100 give "outbox full: capacity 100, current 100", with
// first_number 100 and second_number 100.
SyncError SyncError::outbox_full(std::uint64_t capacity, std::uint64_t current) {
  SyncError e(SyncErrorKind::kOutboxFull, "outbox full: capacity " + std::to_string(capacity) +
                                              ", current " + std::to_string(current));
  e.first_ = capacity;
  e.second_ = current;
  return e;
}

SyncError SyncError::buffer_full(std::uint64_t capacity) {
  SyncError e(SyncErrorKind::kBufferFull, "buffer full: capacity " + std::to_string(capacity));
  e.first_ = capacity;
  return e;
}

SyncError SyncError::transport(std::string text) {
  SyncError e(SyncErrorKind::kTransport, "transport error: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::trust(std::string text) {
  SyncError e(SyncErrorKind::kTrust, "trust error: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::entity_conflict(std::string entity_type, std::string entity_id,
                                     std::string detail) {
  // The display is built from the parameters before they are moved into the fields. Swapping the
  // two steps would put moved-from strings into the display.
  SyncError e(SyncErrorKind::kEntityConflict,
              "conflict on entity " + entity_type + "/" + entity_id + ": " + detail);
  e.entity_type_ = std::move(entity_type);
  e.entity_id_ = std::move(entity_id);
  e.text_ = std::move(detail);
  return e;
}

// Carries nothing, so text(), the entity names and both numbers stay empty or zero.
SyncError SyncError::not_initialized() {
  return SyncError(SyncErrorKind::kNotInitialized, "sync engine not initialized");
}

SyncError SyncError::record_not_found(std::string text) {
  SyncError e(SyncErrorKind::kRecordNotFound, "not found: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::serialization(std::string text) {
  SyncError e(SyncErrorKind::kSerialization, "serialization error: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::storage(std::string text) {
  SyncError e(SyncErrorKind::kStorage, "storage error: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::invalid_config(std::string text) {
  SyncError e(SyncErrorKind::kInvalidConfig, "invalid config: " + text);
  e.text_ = std::move(text);
  return e;
}

SyncError SyncError::duplicate_event_id(std::string event_id) {
  SyncError e(SyncErrorKind::kDuplicateEventId, "duplicate event id: " + event_id);
  e.text_ = std::move(event_id);
  return e;
}

SyncError SyncError::invalid_event(std::string text) {
  SyncError e(SyncErrorKind::kInvalidEvent, "invalid event: " + text);
  e.text_ = std::move(text);
  return e;
}

// For example, sequence 12 and head 10 give "sequence 12 is out of range (head: 10)", with
// first_number 12 and second_number 10.
SyncError SyncError::sequence_out_of_range(std::uint64_t sequence, std::uint64_t head) {
  SyncError e(SyncErrorKind::kSequenceOutOfRange,
              "sequence " + std::to_string(sequence) +
                  " is out of range (head: " + std::to_string(head) + ")");
  e.first_ = sequence;
  e.second_ = head;
  return e;
}

}  // namespace veltrane::sync
