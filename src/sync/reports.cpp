/*
 * Builds read-only reports of a SyncEngine and writes them as JSON. collect_receipts turns every
 * outbox event, retained push confirmation and dead letter into a ConvergenceReceipt tagged with
 * where it came from, then sorts them. snapshot_report groups those receipts by command id. It
 * hands each group to build_command_convergence together with the engine's SyncState and the
 * verified manifest whose commitment id equals the state's last commitment id. status() derives
 * lag and caught_up from the state's remote cursor and head. The write_* functions emit each
 * report through a Writer in a fixed member order, and to_json wraps them into a whole document.
 */
#include "sync/reports.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "sync/engine.h"
#include "sync/record_write.h"

namespace veltrane::sync {
namespace {

// Yields a sequence only for an event whose sequence authority is the local outbox and whose
// sequence is non-zero. A remotely sequenced event, or a sequence of 0, yields none, so such a
// receipt sorts as if its local sequence were 0.
std::optional<std::uint64_t> local_sequence_of(const SyncEvent& event) {
  if (event.sequence_authority == SequenceAuthority::kLocalOutbox && event.sequence != 0) {
    return event.sequence;
  }
  return std::nullopt;
}

// Copies the event's identifying fields. The caller chooses the status and observed_at.
// remote_sequence, remote_receipt and the rejection fields stay empty; callers that have them fill
// them in afterwards.
ConvergenceReceipt receipt_from_event(const SyncEvent& event, ConvergenceReceiptStatus status,
                                      const base::Timestamp& observed_at) {
  ConvergenceReceipt receipt;
  receipt.event_id = event.id;
  receipt.status = status;
  receipt.command_id = event.command_id;
  receipt.event_type = event.event_type;
  receipt.entity_type = event.entity_type;
  receipt.entity_id = event.entity_id;
  receipt.local_sequence = local_sequence_of(event);
  receipt.hash = event.hash;
  receipt.source_agent_id = event.source_agent_id;
  receipt.kernel = event.kernel;
  receipt.event_timestamp = event.timestamp;
  receipt.observed_at = observed_at;
  return receipt;
}

// Collects in a fixed order: pending outbox events, then confirmations, then dead letters. The
// stable sort below keeps that order among receipts that compare equal.
std::vector<ConvergenceReceipt> collect_receipts(const SyncEngine& engine) {
  std::vector<ConvergenceReceipt> receipts;
  // A pending event has not been observed by the sequencer yet, so its own timestamp stands in as
  // observed_at.
  for (const SyncEvent& event : engine.outbox().events()) {
    receipts.push_back(
        receipt_from_event(event, ConvergenceReceiptStatus::kLocalPending, event.timestamp));
  }
  // A confirmation carries no SyncEvent, so its receipt is filled member by member. It is the only
  // source of remote_sequence and remote_receipt.
  for (const PushConfirmation& confirmation : engine.confirmations()) {
    ConvergenceReceipt receipt;
    receipt.event_id = confirmation.event_id;
    receipt.status = ConvergenceReceiptStatus::kConfirmedRemote;
    receipt.command_id = confirmation.command_id;
    receipt.event_type = confirmation.event_type;
    receipt.entity_type = confirmation.entity_type;
    receipt.entity_id = confirmation.entity_id;
    receipt.local_sequence = confirmation.local_sequence;
    receipt.remote_sequence = confirmation.remote_sequence;
    receipt.hash = confirmation.hash;
    receipt.source_agent_id = confirmation.source_agent_id;
    receipt.kernel = confirmation.kernel;
    receipt.event_timestamp = confirmation.event_timestamp;
    receipt.observed_at = confirmation.confirmed_at;
    receipt.remote_receipt = confirmation.receipt;
    receipts.push_back(std::move(receipt));
  }
  // A dead letter's observed_at is the time it was rejected, and its rejection code, reason and
  // retryable flag are copied onto the receipt.
  for (const DeadLetter& dead_letter : engine.dead_letters()) {
    ConvergenceReceipt receipt = receipt_from_event(
        dead_letter.event, ConvergenceReceiptStatus::kRejectedRemote, dead_letter.rejected_at);
    receipt.rejection_code = dead_letter.rejection.code;
    receipt.rejection_reason = dead_letter.rejection.reason;
    receipt.retryable = dead_letter.rejection.retryable;
    receipts.push_back(std::move(receipt));
  }
  std::stable_sort(receipts.begin(), receipts.end(),
                   [](const ConvergenceReceipt& a, const ConvergenceReceipt& b) {
                     // Sort key is (local sequence, remote sequence, observed millis), with a
                     // missing sequence counting as 0. Example: a pending receipt with local 5 has
                     // key (5, 0, t) and sorts before a confirmation with local 5 and remote 12,
                     // keyed (5, 12, t').
                     const auto key = [](const ConvergenceReceipt& r) {
                       return std::make_tuple(r.local_sequence.value_or(0),
                                              r.remote_sequence.value_or(0),
                                              r.observed_at.unix_millis());
                     };
                     if (key(a) != key(b)) return key(a) < key(b);
                     // Ties on the whole key fall back to the raw event id bytes, so equal-key
                     // receipts of different events still get a deterministic order.
                     return a.event_id.bytes() < b.event_id.bytes();
                   });
  return receipts;
}

void append_distinct(std::vector<std::string>& list, const std::optional<std::string>& value) {
  // Only a present value that is not already listed is appended, so the list keeps first-seen
  // order. Each call is a linear search.
  if (value && std::find(list.begin(), list.end(), *value) == list.end()) list.push_back(*value);
}

void max_into(std::optional<std::uint64_t>& target, const std::optional<std::uint64_t>& value) {
  // Keeps the larger of the two values. An absent value never clears an existing target.
  if (value && (!target || *value > *target)) target = value;
}

template <class Record>
void write_list_member(Writer& writer, std::string_view key, const std::vector<Record>& records,
                       void (*write)(Writer&, const Record&)) {
  // Always writes the key and an array, so an empty vector gives an empty array rather than a
  // missing member.
  writer.key(key);
  writer.begin_array();
  for (const Record& record : records) write(writer, record);
  writer.end_array();
}

}  // namespace

std::string_view convergence_receipt_status_text(ConvergenceReceiptStatus status) {
  // Every value other than the first two, including kRejectedRemote, falls to the default text.
  switch (status) {
    case ConvergenceReceiptStatus::kLocalPending:
      return "local_pending";
    case ConvergenceReceiptStatus::kConfirmedRemote:
      return "confirmed_remote";
    default:
      return "rejected_remote";
  }
}

std::string_view convergence_status_text(ConvergenceStatus status) {
  // As above, every value not listed explicitly maps to "rejected_remote".
  switch (status) {
    case ConvergenceStatus::kLocalPending:
      return "local_pending";
    case ConvergenceStatus::kConfirmedRemote:
      return "confirmed_remote";
    case ConvergenceStatus::kCommittedRemote:
      return "committed_remote";
    case ConvergenceStatus::kSettled:
      return "settled";
    default:
      return "rejected_remote";
  }
}

CommandConvergence build_command_convergence(const std::string& command_id,
                                             std::vector<ConvergenceReceipt> receipts,
                                             const SyncState& state,
                                             const VerifiedCommitmentManifest* manifest) {
  CommandConvergence out;
  out.command_id = command_id;
  // One pass over the receipts: it counts each status, keeps the highest local and remote
  // sequence, and gathers distinct remote receipts, rejection codes and reasons in receipt order.
  for (const ConvergenceReceipt& receipt : receipts) {
    switch (receipt.status) {
      case ConvergenceReceiptStatus::kLocalPending:
        ++out.pending_receipts;
        break;
      case ConvergenceReceiptStatus::kConfirmedRemote:
        ++out.confirmed_receipts;
        break;
      case ConvergenceReceiptStatus::kRejectedRemote:
        ++out.rejected_receipts;
        break;
    }
    max_into(out.max_local_sequence, receipt.local_sequence);
    max_into(out.max_remote_sequence, receipt.remote_sequence);
    append_distinct(out.remote_receipts, receipt.remote_receipt);
    append_distinct(out.rejection_codes, receipt.rejection_code);
    append_distinct(out.rejection_reasons, receipt.rejection_reason);
  }
  // A commitment is attached only when some receipt has a remote sequence, the remote head has
  // reached the highest one, and the state knows a state root or commitment id. Example: max
  // remote 12, head 15 with a root gives a commitment; head 10 gives none.
  if (out.max_remote_sequence && state.remote_head >= *out.max_remote_sequence &&
      (state.remote_state_root || state.last_commitment_id)) {
    ConvergenceCommitment commitment;
    commitment.remote_head = state.remote_head;
    commitment.remote_cursor = state.remote_cursor;
    commitment.state_root = state.remote_state_root;
    commitment.commitment_id = state.last_commitment_id;
    // Signer and verification time come only from a manifest that matched the state's last
    // commitment id; otherwise they stay empty.
    if (manifest != nullptr) {
      commitment.signer_id = manifest->signer_id;
      commitment.manifest_verified_at = manifest->verified_at;
    }
    out.commitment = std::move(commitment);
  }
  // Precedence: any rejection wins, then any pending receipt, then confirmed without a commitment,
  // then settled or committed. With head 15 and max remote 12, a cursor of 11 gives
  // committed_remote and a cursor of 12 gives settled. max_remote_sequence is present here because
  // a commitment requires it.
  if (out.rejected_receipts > 0) {
    out.status = ConvergenceStatus::kRejectedRemote;
  } else if (out.pending_receipts > 0) {
    out.status = ConvergenceStatus::kLocalPending;
  } else if (!out.commitment) {
    out.status = ConvergenceStatus::kConfirmedRemote;
  } else if (state.remote_cursor >= *out.max_remote_sequence) {
    out.status = ConvergenceStatus::kSettled;
  } else {
    out.status = ConvergenceStatus::kCommittedRemote;
  }
  // Moved in last because the loop above reads the receipts by reference.
  out.receipts = std::move(receipts);
  return out;
}

EngineStatus SyncEngine::status() const {
  EngineStatus status;
  status.initialized = initialized_;
  status.local_head = state_.local_head;
  status.remote_head = state_.remote_head;
  status.remote_state_root = state_.remote_state_root;
  status.last_commitment_id = state_.last_commitment_id;
  status.remote_cursor = state_.remote_cursor;
  status.next_pull_cursor = next_pull_cursor_;
  status.last_acknowledged_remote_sequence = state_.last_acknowledged_remote_sequence;
  status.pending = outbox_.size();
  status.dead_letters = dead_letters_.size();
  status.retained_confirmations = confirmations_.size();
  // Lag is clamped to 0 when the cursor is at or past the head. Example: head 20, cursor 17 gives
  // lag 3.
  status.lag =
      state_.remote_cursor >= state_.remote_head ? 0 : state_.remote_head - state_.remote_cursor;
  // caught_up uses the state's pending_count, while `pending` above reports the outbox's current
  // size.
  status.caught_up = state_.remote_cursor >= state_.remote_head && state_.pending_count == 0;
  status.last_push = state_.last_push;
  status.last_pull = state_.last_pull;
  status.buffered_events = buffer_.size();
  return status;
}

EngineSnapshotReport SyncEngine::snapshot_report() const {
  EngineSnapshotReport report;
  report.status = status();
  report.verified_commitment_manifests = manifests_;
  report.command_attestations = attestations_;
  // Picks the first stored manifest whose commitment id equals the state's last commitment id. It
  // stays null when there is no last id or no match.
  const VerifiedCommitmentManifest* manifest = nullptr;
  if (state_.last_commitment_id) {
    for (const VerifiedCommitmentManifest& candidate : manifests_) {
      if (candidate.commitment_id == *state_.last_commitment_id) {
        manifest = &candidate;
        break;
      }
    }
  }
  // std::map orders command ids by their bytes, shorter first on a common prefix.
  std::map<std::string, std::vector<ConvergenceReceipt>> groups;
  // Receipts without a command id appear in kernel_receipts but in no command convergence.
  report.kernel_receipts = collect_receipts(*this);
  for (const ConvergenceReceipt& receipt : report.kernel_receipts) {
    // Each group receives copies in sorted receipt order, which build_command_convergence relies
    // on for its first-seen lists.
    if (receipt.command_id) groups[*receipt.command_id].push_back(receipt);
  }
  // Map iteration emits convergences in command-id order. Each group's receipts are moved out,
  // which is fine because the map is not read again.
  for (auto& [command_id, receipts] : groups) {
    report.command_convergences.push_back(
        build_command_convergence(command_id, std::move(receipts), state_, manifest));
  }
  report.confirmations = confirmations_;
  report.dead_letters = dead_letters_;
  report.buffered_events = buffer_.copy();
  return report;
}

void write_engine_status_json(Writer& writer, const EngineStatus& status) {
  // Member order is fixed, so equal statuses always serialise to the same text.
  writer.begin_object();
  write_bool_member(writer, "initialized", status.initialized);
  write_unsigned_member(writer, "local_head", status.local_head);
  write_unsigned_member(writer, "remote_head", status.remote_head);
  write_present_string_member(writer, "remote_state_root", status.remote_state_root);
  write_present_string_member(writer, "last_commitment_id", status.last_commitment_id);
  write_unsigned_member(writer, "remote_cursor", status.remote_cursor);
  write_present_unsigned_member(writer, "next_pull_cursor", status.next_pull_cursor);
  write_present_unsigned_member(writer, "last_acknowledged_remote_sequence",
                                status.last_acknowledged_remote_sequence);
  write_unsigned_member(writer, "pending", status.pending);
  write_unsigned_member(writer, "dead_letters", status.dead_letters);
  write_unsigned_member(writer, "retained_confirmations", status.retained_confirmations);
  write_unsigned_member(writer, "lag", status.lag);
  write_bool_member(writer, "caught_up", status.caught_up);
  write_optional_timestamp_member(writer, "last_push", status.last_push);
  write_optional_timestamp_member(writer, "last_pull", status.last_pull);
  write_unsigned_member(writer, "buffered_events", status.buffered_events);
  writer.end_object();
}

void write_convergence_receipt_json(Writer& writer, const ConvergenceReceipt& receipt) {
  writer.begin_object();
  write_uuid_member(writer, "event_id", receipt.event_id);
  write_string_member(writer, "status", convergence_receipt_status_text(receipt.status));
  write_present_string_member(writer, "command_id", receipt.command_id);
  write_string_member(writer, "event_type", receipt.event_type);
  write_string_member(writer, "entity_type", receipt.entity_type);
  write_string_member(writer, "entity_id", receipt.entity_id);
  write_present_unsigned_member(writer, "local_sequence", receipt.local_sequence);
  write_present_unsigned_member(writer, "remote_sequence", receipt.remote_sequence);
  write_string_member(writer, "hash", receipt.hash);
  write_present_string_member(writer, "source_agent_id", receipt.source_agent_id);
  write_kernel_member(writer, receipt.kernel);
  write_timestamp_member(writer, "event_timestamp", receipt.event_timestamp);
  write_timestamp_member(writer, "observed_at", receipt.observed_at);
  write_present_string_member(writer, "remote_receipt", receipt.remote_receipt);
  write_present_string_member(writer, "rejection_code", receipt.rejection_code);
  write_present_string_member(writer, "rejection_reason", receipt.rejection_reason);
  write_retryable_member(writer, receipt.retryable);
  writer.end_object();
}

void write_command_convergence_json(Writer& writer, const CommandConvergence& convergence) {
  writer.begin_object();
  write_string_member(writer, "command_id", convergence.command_id);
  write_string_member(writer, "status", convergence_status_text(convergence.status));
  write_unsigned_member(writer, "pending_receipts", convergence.pending_receipts);
  write_unsigned_member(writer, "confirmed_receipts", convergence.confirmed_receipts);
  write_unsigned_member(writer, "rejected_receipts", convergence.rejected_receipts);
  write_present_unsigned_member(writer, "max_local_sequence", convergence.max_local_sequence);
  write_present_unsigned_member(writer, "max_remote_sequence", convergence.max_remote_sequence);
  write_string_list_member(writer, "remote_receipts", convergence.remote_receipts);
  write_string_list_member(writer, "rejection_codes", convergence.rejection_codes);
  write_string_list_member(writer, "rejection_reasons", convergence.rejection_reasons);
  // The nested commitment object is written only when present, and manifest_verified_at only when
  // known.
  if (convergence.commitment) {
    const ConvergenceCommitment& commitment = *convergence.commitment;
    writer.key("commitment");
    writer.begin_object();
    write_unsigned_member(writer, "remote_head", commitment.remote_head);
    write_unsigned_member(writer, "remote_cursor", commitment.remote_cursor);
    write_present_string_member(writer, "state_root", commitment.state_root);
    write_present_string_member(writer, "commitment_id", commitment.commitment_id);
    write_present_string_member(writer, "signer_id", commitment.signer_id);
    if (commitment.manifest_verified_at) {
      write_timestamp_member(writer, "manifest_verified_at", *commitment.manifest_verified_at);
    }
    writer.end_object();
  }
  // A convergence with no receipts omits the "receipts" member entirely, unlike the snapshot lists
  // below, which are always written.
  if (!convergence.receipts.empty()) {
    write_list_member(writer, "receipts", convergence.receipts, write_convergence_receipt_json);
  }
  writer.end_object();
}

void write_snapshot_report_json(Writer& writer, const EngineSnapshotReport& report) {
  // Every list member is written, even when empty, in the order shown.
  writer.begin_object();
  writer.key("status");
  write_engine_status_json(writer, report.status);
  write_list_member(writer, "verified_commitment_manifests", report.verified_commitment_manifests,
                    write_verified_commitment_manifest_json);
  write_list_member(writer, "command_attestations", report.command_attestations,
                    write_command_attestation_json);
  write_list_member(writer, "command_convergences", report.command_convergences,
                    write_command_convergence_json);
  write_list_member(writer, "kernel_receipts", report.kernel_receipts,
                    write_convergence_receipt_json);
  write_list_member(writer, "confirmations", report.confirmations, write_push_confirmation_json);
  write_list_member(writer, "dead_letters", report.dead_letters, write_dead_letter_json);
  write_list_member(writer, "buffered_events", report.buffered_events, write_sync_event_json);
  writer.end_object();
}

std::string to_json(const EngineStatus& status, Layout layout) {
  // write_document drives the given writer function with the requested layout and returns the
  // text.
  return write_document(status, layout, write_engine_status_json);
}

std::string to_json(const EngineSnapshotReport& report, Layout layout) {
  // Same as above for the whole snapshot report.
  return write_document(report, layout, write_snapshot_report_json);
}

}  // namespace veltrane::sync
