// What became of a pushed event: a confirmation from the sequencer, a rejection, or a dead
// letter holding a refused event; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/time.h"
#include "base/uuid.h"
#include "sync/event.h"

namespace veltrane::sync {

struct PushConfirmation {
  base::Uuid event_id;
  std::optional<std::string> command_id;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  // Absent unless the event was a local_outbox event with a sequence above 0.
  std::optional<std::uint64_t> local_sequence;
  std::uint64_t remote_sequence = 0;
  std::string hash;
  std::optional<std::string> source_agent_id;
  std::optional<KernelMetadata> kernel;
  base::Timestamp event_timestamp;
  std::optional<std::string> receipt;
  base::Timestamp confirmed_at;

  // A confirmation without `event_timestamp` takes the clock's time at the moment of reading.
  static PushConfirmation read(base::json::Reader& reader,
                               const base::Clock& clock = base::default_clock());
  static PushConfirmation from_json(std::string_view text,
                                    const base::Clock& clock = base::default_clock());

  friend bool operator==(const PushConfirmation&, const PushConfirmation&) = default;
};

struct PushRejection {
  base::Uuid event_id;
  std::optional<std::string> code;
  std::optional<std::string> reason;
  // Absent when the sequencer did not say.
  std::optional<bool> retryable;

  static PushRejection read(base::json::Reader& reader);
  static PushRejection from_json(std::string_view text);

  friend bool operator==(const PushRejection&, const PushRejection&) = default;
};

struct DeadLetter {
  SyncEvent event;
  PushRejection rejection;
  base::Timestamp rejected_at;

  static DeadLetter read(base::json::Reader& reader);
  static DeadLetter from_json(std::string_view text);

  friend bool operator==(const DeadLetter&, const DeadLetter&) = default;
};

// JSON arrays of records, read element by element; the first bad element fails the list.
std::vector<PushConfirmation> read_push_confirmation_list_json(
    base::json::Reader& reader, const base::Clock& clock = base::default_clock());
std::vector<DeadLetter> read_dead_letter_list_json(base::json::Reader& reader);

// Writers: each record as an object at the writer's place, in the writer's layout.
void write_push_confirmation_json(base::json::Writer& writer, const PushConfirmation& confirmation);
void write_push_confirmation_list_json(base::json::Writer& writer,
                                       const std::vector<PushConfirmation>& confirmations);
void write_push_rejection_json(base::json::Writer& writer, const PushRejection& rejection);
// The `retryable` member, written only when present.
void write_retryable_member(base::json::Writer& writer, const std::optional<bool>& retryable);
void write_dead_letter_json(base::json::Writer& writer, const DeadLetter& dead_letter);
void write_dead_letter_list_json(base::json::Writer& writer,
                                 const std::vector<DeadLetter>& dead_letters);

// Whole texts.
std::string to_json(const PushConfirmation& confirmation,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const std::vector<PushConfirmation>& confirmations,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const PushRejection& rejection,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const DeadLetter& dead_letter,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const std::vector<DeadLetter>& dead_letters,
                    base::json::Layout layout = base::json::Layout::kCompact);

}  // namespace veltrane::sync
