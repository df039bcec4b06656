/*
 * Reads and writes the JSON form of the records the sync engine persists: its state counters,
 * command attestations, verified commitment manifests, the outbox snapshot and the whole engine
 * snapshot. Each reader declares a member table and passes a callback to record_read::read_record,
 * which gets the index of the member found; the switch cases are keyed to that index, and the
 * default branch takes the table's last member. Writers emit members in the same order as the
 * table. The from_json and to_json pairs wrap these readers and writers for a whole document, and
 * the engine snapshot reader nests the others inside it.
 */
#include "sync/engine_state.h"

#include "sync/record_read.h"
#include "sync/record_write.h"

namespace veltrane::sync {
namespace {

using base::json::Reader;
using record_read::MemberRule;
using record_read::Presence;

// Wraps read_string so a member that may hold no value comes back as an empty optional instead of
// failing the read.
std::optional<std::string> read_optional_string(Reader& reader) {
  return record_read::read_optional(reader, record_read::read_string);
}

std::optional<std::uint64_t> read_optional_u64(Reader& reader) {
  // A lambda is used because read_u64 is also called with a second argument further down, so the
  // name alone cannot be handed over as a plain one-argument reader.
  return record_read::read_optional(reader, [](Reader& r) { return record_read::read_u64(r); });
}

std::optional<base::Timestamp> read_optional_timestamp(Reader& reader) {
  return record_read::read_optional(reader, record_read::read_timestamp);
}

// Writes a keyed array of records with the given per-record writer. An empty vector writes
// nothing, not even the key; the engine snapshot reader accepts that because every list member
// there is kOmittedWhenAbsent.
template <class Record>
void write_records(Writer& writer, std::string_view key, const std::vector<Record>& records,
                   void (*write)(Writer&, const Record&)) {
  if (records.empty()) return;
  writer.key(key);
  writer.begin_array();
  for (const Record& record : records) write(writer, record);
  writer.end_array();
}

}  // namespace

// The order of kMembers is the index the callback receives, so an entry can only be added, moved
// or removed together with its switch case. For example, remote_cursor sits at index 4 and is read
// by case 4.
SyncState SyncState::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"local_head", Presence::kRequired},
      {"remote_head", Presence::kRequired},
      {"remote_state_root", Presence::kOmittedWhenAbsent},
      {"last_commitment_id", Presence::kOmittedWhenAbsent},
      {"remote_cursor", Presence::kDefaulted},
      {"last_acknowledged_remote_sequence", Presence::kOmittedWhenAbsent},
      {"last_push", Presence::kOptional},
      {"last_pull", Presence::kOptional},
      {"pending_count", Presence::kRequired},
  };
  // Default-constructed first, so any member for which the callback is never called keeps its
  // default value.
  SyncState state;
  record_read::read_record(reader, "SyncState", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        state.local_head = record_read::read_u64(reader);
        break;
      case 1:
        state.remote_head = record_read::read_u64(reader);
        break;
      case 2:
        state.remote_state_root = read_optional_string(reader);
        break;
      case 3:
        state.last_commitment_id = read_optional_string(reader);
        break;
      case 4:
        state.remote_cursor = record_read::read_u64(reader);
        break;
      case 5:
        state.last_acknowledged_remote_sequence = read_optional_u64(reader);
        break;
      case 6:
        state.last_push = read_optional_timestamp(reader);
        break;
      case 7:
        state.last_pull = read_optional_timestamp(reader);
        break;
      // Index 8 is pending_count, the last entry in the table. It is the only u64 read here that
      // passes the extra "usize" argument.
      default:
        state.pending_count = record_read::read_u64(reader, "usize");
    }
  });
  return state;
}

// Parses a whole text as one SyncState, using the same member table as a SyncState nested inside
// an engine snapshot.
SyncState SyncState::from_json(std::string_view text) {
  return record_read::read_document(text, SyncState::read);
}

// Fourteen members. The three manifest-related members and sibling_hashes may be left out of the
// document; every other member is required.
CommandAttestation CommandAttestation::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"command_id", Presence::kRequired},
      {"state_root", Presence::kRequired},
      {"commitment_id", Presence::kOmittedWhenAbsent},
      {"manifest_signer_id", Presence::kOmittedWhenAbsent},
      {"manifest_verified_at", Presence::kOmittedWhenAbsent},
      {"leaf_hash", Presence::kRequired},
      {"max_remote_sequence", Presence::kRequired},
      {"remote_head", Presence::kRequired},
      {"remote_cursor", Presence::kRequired},
      {"settled", Presence::kRequired},
      {"leaf_index", Presence::kRequired},
      {"total_leaves", Presence::kRequired},
      {"sibling_hashes", Presence::kOmittedWhenAbsent},
      {"verified_at", Presence::kRequired},
  };
  CommandAttestation attestation;
  record_read::read_record(reader, "CommandAttestation", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        attestation.command_id = record_read::read_string(reader);
        break;
      case 1:
        attestation.state_root = record_read::read_string(reader);
        break;
      case 2:
        attestation.commitment_id = read_optional_string(reader);
        break;
      case 3:
        attestation.manifest_signer_id = read_optional_string(reader);
        break;
      case 4:
        attestation.manifest_verified_at = read_optional_timestamp(reader);
        break;
      case 5:
        attestation.leaf_hash = record_read::read_string(reader);
        break;
      case 6:
        attestation.max_remote_sequence = record_read::read_u64(reader);
        break;
      case 7:
        attestation.remote_head = record_read::read_u64(reader);
        break;
      case 8:
        attestation.remote_cursor = record_read::read_u64(reader);
        break;
      case 9:
        attestation.settled = record_read::read_bool(reader);
        break;
      // leaf_index and total_leaves are read as 32-bit values, unlike the 64-bit sequence and head
      // counters above them.
      case 10:
        attestation.leaf_index = record_read::read_u32(reader);
        break;
      case 11:
        attestation.total_leaves = record_read::read_u32(reader);
        break;
      case 12:
        // Each sibling hash is read as a plain string, in document order.
        attestation.sibling_hashes = record_read::read_list(reader, record_read::read_string);
        break;
      // Index 13, verified_at, is the table's last entry.
      default:
        attestation.verified_at = record_read::read_timestamp(reader);
    }
  });
  return attestation;
}

CommandAttestation CommandAttestation::from_json(std::string_view text) {
  return record_read::read_document(text, CommandAttestation::read);
}

// Only previous_commitment_id may be left out; the signer, scheme, key, signature and both
// timestamps are required.
VerifiedCommitmentManifest VerifiedCommitmentManifest::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"commitment_id", Presence::kRequired},
      {"previous_commitment_id", Presence::kOmittedWhenAbsent},
      {"state_root", Presence::kRequired},
      {"remote_head", Presence::kRequired},
      {"signer_id", Presence::kRequired},
      {"signature_scheme", Presence::kRequired},
      {"signer_public_key", Presence::kRequired},
      {"signature", Presence::kRequired},
      {"issued_at", Presence::kRequired},
      {"verified_at", Presence::kRequired},
  };
  VerifiedCommitmentManifest manifest;
  record_read::read_record(reader, "VerifiedCommitmentManifest", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        manifest.commitment_id = record_read::read_string(reader);
        break;
      case 1:
        manifest.previous_commitment_id = read_optional_string(reader);
        break;
      case 2:
        manifest.state_root = record_read::read_string(reader);
        break;
      case 3:
        manifest.remote_head = record_read::read_u64(reader);
        break;
      case 4:
        manifest.signer_id = record_read::read_string(reader);
        break;
      case 5:
        manifest.signature_scheme = record_read::read_string(reader);
        break;
      case 6:
        manifest.signer_public_key = record_read::read_string(reader);
        break;
      case 7:
        manifest.signature = record_read::read_string(reader);
        break;
      case 8:
        manifest.issued_at = record_read::read_timestamp(reader);
        break;
      // Index 9, verified_at, is the table's last entry.
      default:
        manifest.verified_at = record_read::read_timestamp(reader);
    }
  });
  return manifest;
}

VerifiedCommitmentManifest VerifiedCommitmentManifest::from_json(std::string_view text) {
  return record_read::read_document(text, VerifiedCommitmentManifest::read);
}

// With only two members, an if/else stands in for the switch: index 0 is the events list, and any
// other index is next_sequence.
OutboxSnapshot OutboxSnapshot::read(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"events", Presence::kRequired},
      {"next_sequence", Presence::kRequired},
  };
  OutboxSnapshot snapshot;
  record_read::read_record(reader, "OutboxSnapshot", kMembers, [&](std::size_t member) {
    if (member == 0) {
      snapshot.events = read_sync_event_list_json(reader);
    } else {
      snapshot.next_sequence = record_read::read_u64(reader);
    }
  });
  return snapshot;
}

OutboxSnapshot OutboxSnapshot::from_json(std::string_view text) {
  return record_read::read_document(text, OutboxSnapshot::read);
}

// The clock is passed on only to the confirmation list reader; no other member of the snapshot
// uses it.
SyncEngineSnapshot SyncEngineSnapshot::read(Reader& reader, const base::Clock& clock) {
  static constexpr MemberRule kMembers[] = {
      {"state", Presence::kRequired},
      {"next_pull_cursor", Presence::kOmittedWhenAbsent},
      {"dead_letters", Presence::kOmittedWhenAbsent},
      {"confirmations", Presence::kOmittedWhenAbsent},
      {"attestations", Presence::kOmittedWhenAbsent},
      {"manifests", Presence::kOmittedWhenAbsent},
      {"tofu_signer_pins", Presence::kOmittedWhenAbsent},
  };
  SyncEngineSnapshot snapshot;
  record_read::read_record(reader, "SyncEngineSnapshot", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        // The nested state object is read from the same reader, with SyncState's own member table
        // and required-member rules.
        snapshot.state = SyncState::read(reader);
        break;
      case 1:
        snapshot.next_pull_cursor = read_optional_u64(reader);
        break;
      case 2:
        snapshot.dead_letters = read_dead_letter_list_json(reader);
        break;
      case 3:
        snapshot.confirmations = read_push_confirmation_list_json(reader, clock);
        break;
      case 4:
        snapshot.attestations = record_read::read_list(reader, CommandAttestation::read);
        break;
      case 5:
        snapshot.manifests = record_read::read_list(reader, VerifiedCommitmentManifest::read);
        break;
      default:
        // Signer pins are read as a string-to-string map, one entry per signer id.
        snapshot.tofu_signer_pins = record_read::read_string_map(reader);
    }
  });
  return snapshot;
}

// read_document expects a reader function that takes only the Reader, so the clock is captured in
// a lambda.
SyncEngineSnapshot SyncEngineSnapshot::from_json(std::string_view text, const base::Clock& clock) {
  return record_read::read_document(
      text, [&](Reader& reader) { return SyncEngineSnapshot::read(reader, clock); });
}

// Members are written in the same order as SyncState's kMembers table, so output from this
// function reads back member for member.
void write_sync_state_json(Writer& writer, const SyncState& state) {
  writer.begin_object();
  write_unsigned_member(writer, "local_head", state.local_head);
  write_unsigned_member(writer, "remote_head", state.remote_head);
  write_present_string_member(writer, "remote_state_root", state.remote_state_root);
  write_present_string_member(writer, "last_commitment_id", state.last_commitment_id);
  write_unsigned_member(writer, "remote_cursor", state.remote_cursor);
  write_present_unsigned_member(writer, "last_acknowledged_remote_sequence",
                                state.last_acknowledged_remote_sequence);
  write_optional_timestamp_member(writer, "last_push", state.last_push);
  write_optional_timestamp_member(writer, "last_pull", state.last_pull);
  write_unsigned_member(writer, "pending_count", state.pending_count);
  writer.end_object();
}

void write_command_attestation_json(Writer& writer, const CommandAttestation& attestation) {
  writer.begin_object();
  write_string_member(writer, "command_id", attestation.command_id);
  write_string_member(writer, "state_root", attestation.state_root);
  write_present_string_member(writer, "commitment_id", attestation.commitment_id);
  write_present_string_member(writer, "manifest_signer_id", attestation.manifest_signer_id);
  // manifest_verified_at is written only when it is set, with an explicit check here rather than
  // through a present-member helper.
  if (attestation.manifest_verified_at) {
    write_timestamp_member(writer, "manifest_verified_at", *attestation.manifest_verified_at);
  }
  write_string_member(writer, "leaf_hash", attestation.leaf_hash);
  write_unsigned_member(writer, "max_remote_sequence", attestation.max_remote_sequence);
  write_unsigned_member(writer, "remote_head", attestation.remote_head);
  write_unsigned_member(writer, "remote_cursor", attestation.remote_cursor);
  write_bool_member(writer, "settled", attestation.settled);
  write_unsigned_member(writer, "leaf_index", attestation.leaf_index);
  write_unsigned_member(writer, "total_leaves", attestation.total_leaves);
  // Written with the list helper even though the reader also accepts the member being absent.
  write_string_list_member(writer, "sibling_hashes", attestation.sibling_hashes);
  write_timestamp_member(writer, "verified_at", attestation.verified_at);
  writer.end_object();
}

void write_verified_commitment_manifest_json(Writer& writer,
                                             const VerifiedCommitmentManifest& manifest) {
  writer.begin_object();
  write_string_member(writer, "commitment_id", manifest.commitment_id);
  write_present_string_member(writer, "previous_commitment_id", manifest.previous_commitment_id);
  write_string_member(writer, "state_root", manifest.state_root);
  write_unsigned_member(writer, "remote_head", manifest.remote_head);
  write_string_member(writer, "signer_id", manifest.signer_id);
  write_string_member(writer, "signature_scheme", manifest.signature_scheme);
  write_string_member(writer, "signer_public_key", manifest.signer_public_key);
  write_string_member(writer, "signature", manifest.signature);
  write_timestamp_member(writer, "issued_at", manifest.issued_at);
  write_timestamp_member(writer, "verified_at", manifest.verified_at);
  writer.end_object();
}

// Takes the events and the next sequence separately, so a caller holding an outbox's events can
// write them without first building an OutboxSnapshot.
void write_outbox_snapshot_json(Writer& writer, const std::vector<SyncEvent>& events,
                                std::uint64_t next_sequence) {
  writer.begin_object();
  writer.key("events");
  write_sync_event_list_json(writer, events);
  write_unsigned_member(writer, "next_sequence", next_sequence);
  writer.end_object();
}

// Delegates to the overload above, so both paths produce the same layout.
void write_outbox_snapshot_json(Writer& writer, const OutboxSnapshot& snapshot) {
  write_outbox_snapshot_json(writer, snapshot.events, snapshot.next_sequence);
}

// The state object is always written; every other member of the snapshot is left out when it is
// empty or unset, which matches its kOmittedWhenAbsent entry on read.
void write_sync_engine_snapshot_json(Writer& writer, const SyncEngineSnapshot& snapshot) {
  writer.begin_object();
  writer.key("state");
  write_sync_state_json(writer, snapshot.state);
  write_present_unsigned_member(writer, "next_pull_cursor", snapshot.next_pull_cursor);
  write_records(writer, "dead_letters", snapshot.dead_letters, write_dead_letter_json);
  write_records(writer, "confirmations", snapshot.confirmations, write_push_confirmation_json);
  write_records(writer, "attestations", snapshot.attestations, write_command_attestation_json);
  write_records(writer, "manifests", snapshot.manifests, write_verified_commitment_manifest_json);
  // Pins go out as one object with the signer id as key and the public key as value. Because
  // std::map iterates in key order, the same pins always produce the same output.
  if (!snapshot.tofu_signer_pins.empty()) {
    writer.key("tofu_signer_pins");
    writer.begin_object();
    for (const auto& [signer_id, public_key] : snapshot.tofu_signer_pins) {
      write_string_member(writer, signer_id, public_key);
    }
    writer.end_object();
  }
  writer.end_object();
}

// Each to_json overload pairs a record with its member writer; write_document adds the chosen
// layout around it.
std::string to_json(const SyncState& state, Layout layout) {
  return write_document(state, layout, write_sync_state_json);
}

std::string to_json(const CommandAttestation& attestation, Layout layout) {
  return write_document(attestation, layout, write_command_attestation_json);
}

std::string to_json(const VerifiedCommitmentManifest& manifest, Layout layout) {
  return write_document(manifest, layout, write_verified_commitment_manifest_json);
}

std::string to_json(const OutboxSnapshot& snapshot, Layout layout) {
  return write_document(snapshot, layout, write_outbox_snapshot_json);
}

// This is the form of the engine snapshot that SyncEngineSnapshot::from_json reads back, given the
// clock used for confirmations.
std::string to_json(const SyncEngineSnapshot& snapshot, Layout layout) {
  return write_document(snapshot, layout, write_sync_engine_snapshot_json);
}

}  // namespace veltrane::sync
