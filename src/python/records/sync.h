// The sync record classes: copies of the sync engine's records and reports handed to Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "python/binding/class_def.h"
#include "sync/engine.h"
#include "sync/event.h"
#include "sync/push_outcome.h"
#include "sync/reports.h"
#include "sync/transport.h"

namespace veltrane::python {

// sequence holds the raw engine number. At most one of canonical_sequence and local_sequence is
// set, chosen by the authority, and neither is set when sequence is 0.
struct SyncEventRecord {
  base::Uuid id;
  std::uint64_t sequence = 0;
  // Holds the text from sync::sequence_authority_text, not the enum value.
  std::string sequence_authority;
  std::optional<std::uint64_t> canonical_sequence;
  std::optional<std::uint64_t> local_sequence;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  // Python sees this member as "payload_json".
  base::json::Value payload;
  std::string hash;
  std::optional<std::string> signature;
  std::optional<std::string> command_id;
  std::optional<std::uint64_t> base_version;
  std::optional<std::string> source_agent_id;
  std::optional<std::uint32_t> agent_key_id;
  base::Timestamp timestamp;
  static ClassDef py_class;
};

// sync_status_to_py fills this struct by position, so the member order here must stay in step with
// its initializer list.
struct SyncStatusRecord {
  bool initialized = false;
  std::uint64_t local_head = 0;
  std::uint64_t remote_head = 0;
  std::optional<std::string> remote_state_root;
  std::optional<std::string> last_commitment_id;
  std::uint64_t remote_cursor = 0;
  std::optional<std::uint64_t> next_pull_cursor;
  std::optional<std::uint64_t> last_acknowledged_remote_sequence;
  std::uint64_t pending = 0;
  std::uint64_t dead_letters = 0;
  std::uint64_t retained_confirmations = 0;
  std::uint64_t lag = 0;
  bool caught_up = false;
  // last_push and last_pull are empty when no push or pull time is present in the engine status.
  std::optional<base::Timestamp> last_push;
  std::optional<base::Timestamp> last_pull;
  std::uint64_t buffered_events = 0;
  static ClassDef py_class;
};

struct SyncRemoteHeadRecord {
  std::uint64_t remote_head = 0;
  std::optional<std::string> state_root;
  std::optional<std::string> last_commitment_id;
  static ClassDef py_class;
};

struct SyncAcknowledgementRecord {
  base::Uuid event_id;
  std::uint64_t remote_sequence = 0;
  std::optional<std::string> receipt;
  static ClassDef py_class;
};

struct SyncRejectionRecord {
  base::Uuid event_id;
  std::optional<std::string> code;
  std::optional<std::string> reason;
  std::optional<bool> retryable;
  static ClassDef py_class;
};

struct SyncPushResultRecord {
  std::uint64_t accepted = 0;
  std::uint64_t remote_head = 0;
  // Holds the highest remote_sequence among the acknowledgements. It is empty only when there are
  // no acknowledgements at all.
  std::optional<std::uint64_t> acknowledged_head;
  std::vector<SyncAcknowledgementRecord> acknowledgements;
  std::vector<SyncRejectionRecord> rejections;
  static ClassDef py_class;
};

// sync_confirmation_to_py fills this struct positionally. local_sequence may be empty, but
// remote_sequence is always present.
struct SyncConfirmationRecord {
  base::Uuid event_id;
  std::optional<std::string> command_id;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::uint64_t> local_sequence;
  std::uint64_t remote_sequence = 0;
  std::string hash;
  std::optional<std::string> receipt;
  base::Timestamp confirmed_at;
  static ClassDef py_class;
};

struct SyncDeadLetterRecord {
  // These hold already-converted records, not engine types, so the Python object exposes them as
  // nested SyncEvent and SyncRejection objects.
  SyncEventRecord event;
  SyncRejectionRecord rejection;
  base::Timestamp rejected_at;
  static ClassDef py_class;
};

struct SyncPullResultRecord {
  std::vector<SyncEventRecord> events;
  std::uint64_t remote_head = 0;
  bool has_more = false;
  static ClassDef py_class;
};

// Bundles a status record with the three lists it also counts: confirmations, dead letters and
// buffered events.
struct SyncSnapshotRecord {
  SyncStatusRecord status;
  std::vector<SyncConfirmationRecord> confirmations;
  std::vector<SyncDeadLetterRecord> dead_letters;
  std::vector<SyncEventRecord> buffered_events;
  static ClassDef py_class;
};

// Pairs the result of one push with the result of one pull.
struct SyncFullSyncResultRecord {
  SyncPushResultRecord push;
  SyncPullResultRecord pull;
  static ClassDef py_class;
};

// Unlike the sales converters, these take const references, so the engine data is copied and left
// untouched.
SyncStatusRecord sync_status_to_py(const sync::EngineStatus& status);
SyncEventRecord sync_event_to_py(const sync::SyncEvent& event);
std::vector<SyncEventRecord> sync_events_to_py_list(const std::vector<sync::SyncEvent>& events);
SyncRejectionRecord sync_rejection_to_py(const sync::PushRejection& rejection);
SyncPushResultRecord sync_push_result_to_py(const sync::PushResult& result);
SyncConfirmationRecord sync_confirmation_to_py(const sync::PushConfirmation& confirmation);
std::vector<SyncConfirmationRecord> sync_confirmations_to_py_list(
    const std::vector<sync::PushConfirmation>& confirmations);
SyncDeadLetterRecord dead_letter_to_py(const sync::DeadLetter& dead_letter);
std::vector<SyncDeadLetterRecord> dead_letters_to_py_list(
    const std::vector<sync::DeadLetter>& dead_letters);

}  // namespace veltrane::python
