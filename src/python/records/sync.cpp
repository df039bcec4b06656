/*
 * Sync-engine data is turned into Python record classes, and engine structs are copied into those
 * records. Each record type gets a constexpr FieldDef table that binds struct members to Python
 * attribute names. record_class then combines that table with a class name, and optionally a text
 * form, into a constinit ClassDef. The converters copy engine values into the records. Nested
 * results such as dead letters and push results reuse the single-item converters, so an event or
 * rejection is mapped the same way wherever it appears. sync_event_to_py is where the single
 * engine sequence number is split into a canonical or a local sequence.
 */
#include "python/records/sync.h"

#include <algorithm>
#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

using OptionalTimestampText = form::Optional<form::TimestampText>;

// The payload member is exposed under the attribute name "payload_json", not "payload". Every
// other entry here uses its member name.
constexpr FieldDef kSyncEventFields[] = {
    field<&SyncEventRecord::id>("id"),
    field<&SyncEventRecord::sequence>("sequence"),
    field<&SyncEventRecord::sequence_authority>("sequence_authority"),
    field<&SyncEventRecord::canonical_sequence>("canonical_sequence"),
    field<&SyncEventRecord::local_sequence>("local_sequence"),
    field<&SyncEventRecord::event_type>("event_type"),
    field<&SyncEventRecord::entity_type>("entity_type"),
    field<&SyncEventRecord::entity_id>("entity_id"),
    field<&SyncEventRecord::payload>("payload_json"),
    field<&SyncEventRecord::hash>("hash"),
    field<&SyncEventRecord::signature>("signature"),
    field<&SyncEventRecord::command_id>("command_id"),
    field<&SyncEventRecord::base_version>("base_version"),
    field<&SyncEventRecord::source_agent_id>("source_agent_id"),
    field<&SyncEventRecord::agent_key_id>("agent_key_id"),
    field<&SyncEventRecord::timestamp>("timestamp"),
};

// Only last_push and last_pull are given an explicit form, OptionalTimestampText, which is the
// optional-wrapped timestamp text form. Every other status field uses the default conversion for
// its type.
constexpr FieldDef kSyncStatusFields[] = {
    field<&SyncStatusRecord::initialized>("initialized"),
    field<&SyncStatusRecord::local_head>("local_head"),
    field<&SyncStatusRecord::remote_head>("remote_head"),
    field<&SyncStatusRecord::remote_state_root>("remote_state_root"),
    field<&SyncStatusRecord::last_commitment_id>("last_commitment_id"),
    field<&SyncStatusRecord::remote_cursor>("remote_cursor"),
    field<&SyncStatusRecord::next_pull_cursor>("next_pull_cursor"),
    field<&SyncStatusRecord::last_acknowledged_remote_sequence>(
        "last_acknowledged_remote_sequence"),
    field<&SyncStatusRecord::pending>("pending"),
    field<&SyncStatusRecord::dead_letters>("dead_letters"),
    field<&SyncStatusRecord::retained_confirmations>("retained_confirmations"),
    field<&SyncStatusRecord::lag>("lag"),
    field<&SyncStatusRecord::caught_up>("caught_up"),
    field<&SyncStatusRecord::last_push, OptionalTimestampText>("last_push"),
    field<&SyncStatusRecord::last_pull, OptionalTimestampText>("last_pull"),
    field<&SyncStatusRecord::buffered_events>("buffered_events"),
};

constexpr FieldDef kSyncRemoteHeadFields[] = {
    field<&SyncRemoteHeadRecord::remote_head>("remote_head"),
    field<&SyncRemoteHeadRecord::state_root>("state_root"),
    field<&SyncRemoteHeadRecord::last_commitment_id>("last_commitment_id"),
};

constexpr FieldDef kSyncAcknowledgementFields[] = {
    field<&SyncAcknowledgementRecord::event_id>("event_id"),
    field<&SyncAcknowledgementRecord::remote_sequence>("remote_sequence"),
    field<&SyncAcknowledgementRecord::receipt>("receipt"),
};

constexpr FieldDef kSyncRejectionFields[] = {
    field<&SyncRejectionRecord::event_id>("event_id"),
    field<&SyncRejectionRecord::code>("code"),
    field<&SyncRejectionRecord::reason>("reason"),
    field<&SyncRejectionRecord::retryable>("retryable"),
};

// acknowledgements and rejections hold SyncAcknowledgementRecord and SyncRejectionRecord values,
// which are themselves record classes defined below.
constexpr FieldDef kSyncPushResultFields[] = {
    field<&SyncPushResultRecord::accepted>("accepted"),
    field<&SyncPushResultRecord::remote_head>("remote_head"),
    field<&SyncPushResultRecord::acknowledged_head>("acknowledged_head"),
    field<&SyncPushResultRecord::acknowledgements>("acknowledgements"),
    field<&SyncPushResultRecord::rejections>("rejections"),
};

constexpr FieldDef kSyncConfirmationFields[] = {
    field<&SyncConfirmationRecord::event_id>("event_id"),
    field<&SyncConfirmationRecord::command_id>("command_id"),
    field<&SyncConfirmationRecord::event_type>("event_type"),
    field<&SyncConfirmationRecord::entity_type>("entity_type"),
    field<&SyncConfirmationRecord::entity_id>("entity_id"),
    field<&SyncConfirmationRecord::local_sequence>("local_sequence"),
    field<&SyncConfirmationRecord::remote_sequence>("remote_sequence"),
    field<&SyncConfirmationRecord::hash>("hash"),
    field<&SyncConfirmationRecord::receipt>("receipt"),
    field<&SyncConfirmationRecord::confirmed_at>("confirmed_at"),
};

// A dead letter is exposed as a nested event record, a nested rejection record and the time of
// rejection.
constexpr FieldDef kSyncDeadLetterFields[] = {
    field<&SyncDeadLetterRecord::event>("event"),
    field<&SyncDeadLetterRecord::rejection>("rejection"),
    field<&SyncDeadLetterRecord::rejected_at>("rejected_at"),
};

constexpr FieldDef kSyncPullResultFields[] = {
    field<&SyncPullResultRecord::events>("events"),
    field<&SyncPullResultRecord::remote_head>("remote_head"),
    field<&SyncPullResultRecord::has_more>("has_more"),
};

constexpr FieldDef kSyncSnapshotFields[] = {
    field<&SyncSnapshotRecord::status>("status"),
    field<&SyncSnapshotRecord::confirmations>("confirmations"),
    field<&SyncSnapshotRecord::dead_letters>("dead_letters"),
    field<&SyncSnapshotRecord::buffered_events>("buffered_events"),
};

constexpr FieldDef kSyncFullSyncResultFields[] = {
    field<&SyncFullSyncResultRecord::push>("push"),
    field<&SyncFullSyncResultRecord::pull>("pull"),
};

}  // namespace

// SyncEvent gets an empty docstring and a text form. The format string has four {} slots, which
// line up with the four field names listed after it. Adding a slot needs a matching name.
constinit ClassDef SyncEventRecord::py_class = record_class<SyncEventRecord, kSyncEventFields>(
    "SyncEvent", "",
    &text_form<SyncEventRecord, kSyncEventFields,
               "SyncEvent(event_type='{}', entity_type='{}', entity_id='{}', sequence={})",
               "event_type", "entity_type", "entity_id", "sequence">);
// The SyncStatus text shows only local_head, remote_head, pending and lag, in that order, and
// leaves out every other status field.
constinit ClassDef SyncStatusRecord::py_class = record_class<SyncStatusRecord, kSyncStatusFields>(
    "SyncStatus", "",
    &text_form<SyncStatusRecord, kSyncStatusFields,
               "SyncStatus(local_head={}, remote_head={}, pending={}, lag={})", "local_head",
               "remote_head", "pending", "lag">);
// The remaining classes are built from a name alone, with no docstring or text-form argument.
constinit ClassDef SyncRemoteHeadRecord::py_class =
    record_class<SyncRemoteHeadRecord, kSyncRemoteHeadFields>("SyncRemoteHead");
constinit ClassDef SyncAcknowledgementRecord::py_class =
    record_class<SyncAcknowledgementRecord, kSyncAcknowledgementFields>("SyncAcknowledgement");
constinit ClassDef SyncRejectionRecord::py_class =
    record_class<SyncRejectionRecord, kSyncRejectionFields>("SyncRejection");
constinit ClassDef SyncPushResultRecord::py_class =
    record_class<SyncPushResultRecord, kSyncPushResultFields>("SyncPushResult");
constinit ClassDef SyncConfirmationRecord::py_class =
    record_class<SyncConfirmationRecord, kSyncConfirmationFields>("SyncConfirmation");
constinit ClassDef SyncDeadLetterRecord::py_class =
    record_class<SyncDeadLetterRecord, kSyncDeadLetterFields>("SyncDeadLetter");
constinit ClassDef SyncPullResultRecord::py_class =
    record_class<SyncPullResultRecord, kSyncPullResultFields>("SyncPullResult");
constinit ClassDef SyncSnapshotRecord::py_class =
    record_class<SyncSnapshotRecord, kSyncSnapshotFields>("SyncSnapshot");
constinit ClassDef SyncFullSyncResultRecord::py_class =
    record_class<SyncFullSyncResultRecord, kSyncFullSyncResultFields>("SyncFullSyncResult");

// The fields are copied positionally, so this list must follow the declaration order of
// SyncStatusRecord. Most fields are std::uint64_t, so reordering the struct would silently swap
// values without a compile error.
SyncStatusRecord sync_status_to_py(const sync::EngineStatus& s) {
  return SyncStatusRecord{s.initialized,
                          s.local_head,
                          s.remote_head,
                          s.remote_state_root,
                          s.last_commitment_id,
                          s.remote_cursor,
                          s.next_pull_cursor,
                          s.last_acknowledged_remote_sequence,
                          s.pending,
                          s.dead_letters,
                          s.retained_confirmations,
                          s.lag,
                          s.caught_up,
                          s.last_push,
                          s.last_pull,
                          s.buffered_events};
}

SyncEventRecord sync_event_to_py(const sync::SyncEvent& event) {
  // Only kCanonicalRemote counts as remote. Every other authority value routes the number to
  // local_sequence.
  const bool remote = event.sequence_authority == sync::SequenceAuthority::kCanonicalRemote;
  std::optional<std::uint64_t> numbered;
  // A sequence of 0 is treated as unnumbered and leaves both optionals empty. For example,
  // sequence 7 under kCanonicalRemote gives canonical_sequence 7 with local_sequence empty. The
  // same 7 under any other authority gives local_sequence 7. Sequence 0 gives neither, while the
  // raw sequence field still reads 0.
  if (event.sequence != 0) numbered = event.sequence;
  // The authority is stored as the text returned by sequence_authority_text rather than as the
  // enum. Positional order must match SyncEventRecord.
  return SyncEventRecord{event.id,
                         event.sequence,
                         std::string(sync::sequence_authority_text(event.sequence_authority)),
                         remote ? numbered : std::nullopt,
                         remote ? std::nullopt : numbered,
                         event.event_type,
                         event.entity_type,
                         event.entity_id,
                         event.payload,
                         event.hash,
                         event.signature,
                         event.command_id,
                         event.base_version,
                         event.source_agent_id,
                         event.agent_key_id,
                         event.timestamp};
}

std::vector<SyncEventRecord> sync_events_to_py_list(const std::vector<sync::SyncEvent>& events) {
  std::vector<SyncEventRecord> out;
  // One record is produced per event, in input order. An empty input gives an empty list.
  out.reserve(events.size());
  for (const sync::SyncEvent& event : events) out.push_back(sync_event_to_py(event));
  return out;
}

SyncRejectionRecord sync_rejection_to_py(const sync::PushRejection& r) {
  return SyncRejectionRecord{r.event_id, r.code, r.reason, r.retryable};
}

// Starts from a default record, so acknowledged_head stays empty and both lists stay empty when
// the engine reports no acknowledgements or rejections.
SyncPushResultRecord sync_push_result_to_py(const sync::PushResult& result) {
  SyncPushResultRecord out;
  out.accepted = result.accepted;
  out.remote_head = result.remote_head;
  for (const sync::PushAcknowledgement& ack : result.acknowledgements) {
    // acknowledged_head ends up as the highest remote_sequence among the acknowledgements, in any
    // order. For example, sequences 5, 9 and 7 give 9. value_or(0) seeds the first comparison. A
    // lone acknowledgement with sequence 0 still sets the head to 0 rather than leaving it empty.
    out.acknowledged_head = std::max(out.acknowledged_head.value_or(0), ack.remote_sequence);
    out.acknowledgements.push_back(
        SyncAcknowledgementRecord{ack.event_id, ack.remote_sequence, ack.receipt});
  }
  for (const sync::PushRejection& rejection : result.rejections) {
    // Rejections go through sync_rejection_to_py, the same converter that dead_letter_to_py uses,
    // and keep their input order.
    out.rejections.push_back(sync_rejection_to_py(rejection));
  }
  return out;
}

SyncConfirmationRecord sync_confirmation_to_py(const sync::PushConfirmation& c) {
  // Positional copy, so the order must match the declaration order of SyncConfirmationRecord.
  return SyncConfirmationRecord{c.event_id,  c.command_id,     c.event_type,      c.entity_type,
                                c.entity_id, c.local_sequence, c.remote_sequence, c.hash,
                                c.receipt,   c.confirmed_at};
}

std::vector<SyncConfirmationRecord> sync_confirmations_to_py_list(
    const std::vector<sync::PushConfirmation>& confirmations) {
  std::vector<SyncConfirmationRecord> out;
  out.reserve(confirmations.size());
  for (const auto& c : confirmations) out.push_back(sync_confirmation_to_py(c));
  return out;
}

SyncDeadLetterRecord dead_letter_to_py(const sync::DeadLetter& d) {
  // Both parts reuse the single-item converters, so a dead-lettered event gets the same
  // canonical/local sequence split as any other event.
  return SyncDeadLetterRecord{sync_event_to_py(d.event), sync_rejection_to_py(d.rejection),
                              d.rejected_at};
}

std::vector<SyncDeadLetterRecord> dead_letters_to_py_list(
    const std::vector<sync::DeadLetter>& dead_letters) {
  // Reserves for the whole input and keeps its order. An empty vector gives an empty list.
  std::vector<SyncDeadLetterRecord> out;
  out.reserve(dead_letters.size());
  for (const auto& d : dead_letters) out.push_back(dead_letter_to_py(d));
  return out;
}

}  // namespace veltrane::python
