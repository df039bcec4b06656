// Read-only views of the sync engine, built on demand: its status, the per-command convergence
// of recorded events, and the whole snapshot report; with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/time.h"
#include "base/uuid.h"
#include "sync/engine_state.h"
#include "sync/event.h"
#include "sync/push_outcome.h"

namespace veltrane::sync {

// Built by SyncEngine::status from the engine's state and queue sizes. The defaulted equality
// compares every member.
struct EngineStatus {
  bool initialized = false;
  std::uint64_t local_head = 0;
  std::uint64_t remote_head = 0;
  std::optional<std::string> remote_state_root;
  std::optional<std::string> last_commitment_id;
  std::uint64_t remote_cursor = 0;
  std::optional<std::uint64_t> next_pull_cursor;
  std::optional<std::uint64_t> last_acknowledged_remote_sequence;
  // Number of events in the outbox when the status was taken.
  std::uint64_t pending = 0;
  std::uint64_t dead_letters = 0;
  std::uint64_t retained_confirmations = 0;
  // remote_head minus remote_cursor, or 0 when the cursor is at or past the head.
  std::uint64_t lag = 0;
  // True only when the cursor has reached the head and the state's pending count is 0.
  bool caught_up = false;
  std::optional<base::Timestamp> last_push;
  std::optional<base::Timestamp> last_pull;
  std::uint64_t buffered_events = 0;

  friend bool operator==(const EngineStatus&, const EngineStatus&) = default;
};

// Status of a single receipt, set from its source: outbox event, confirmation or dead letter.
enum class ConvergenceReceiptStatus { kLocalPending, kConfirmedRemote, kRejectedRemote };
// Status of a whole command. committed and settled are derived only by build_command_convergence
// from the state's head and cursor.
enum class ConvergenceStatus {
  kLocalPending,
  kConfirmedRemote,
  kCommittedRemote,
  kSettled,
  kRejectedRemote,
};

std::string_view convergence_receipt_status_text(ConvergenceReceiptStatus status);
std::string_view convergence_status_text(ConvergenceStatus status);

// One event as seen from the outbox, a confirmation or a dead letter.
struct ConvergenceReceipt {
  base::Uuid event_id;
  ConvergenceReceiptStatus status = ConvergenceReceiptStatus::kLocalPending;
  std::optional<std::string> command_id;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  // Set for outbox-sequenced events with a non-zero sequence, or copied from a confirmation.
  std::optional<std::uint64_t> local_sequence;
  // Present only on receipts built from confirmations.
  std::optional<std::uint64_t> remote_sequence;
  std::string hash;
  std::optional<std::string> source_agent_id;
  std::optional<KernelMetadata> kernel;
  base::Timestamp event_timestamp;
  // The event's timestamp for pending receipts, the confirmation time, or the rejection time.
  base::Timestamp observed_at;
  std::optional<std::string> remote_receipt;
  // The rejection fields here and below are filled only for dead letters.
  std::optional<std::string> rejection_code;
  std::optional<std::string> rejection_reason;
  std::optional<bool> retryable;

  friend bool operator==(const ConvergenceReceipt&, const ConvergenceReceipt&) = default;
};

// Copy of the state's remote head, cursor, root and commitment id, taken when the head covers a
// command's highest remote sequence. The signer fields come from the matching manifest.
struct ConvergenceCommitment {
  std::uint64_t remote_head = 0;
  std::uint64_t remote_cursor = 0;
  std::optional<std::string> state_root;
  std::optional<std::string> commitment_id;
  std::optional<std::string> signer_id;
  std::optional<base::Timestamp> manifest_verified_at;

  friend bool operator==(const ConvergenceCommitment&, const ConvergenceCommitment&) = default;
};

struct CommandConvergence {
  std::string command_id;
  ConvergenceStatus status = ConvergenceStatus::kLocalPending;
  std::uint64_t pending_receipts = 0;
  std::uint64_t confirmed_receipts = 0;
  std::uint64_t rejected_receipts = 0;
  // Empty when no receipt of the command carries that sequence.
  std::optional<std::uint64_t> max_local_sequence;
  std::optional<std::uint64_t> max_remote_sequence;
  // Distinct values in first-seen receipt order; the two lists below follow the same rule.
  std::vector<std::string> remote_receipts;
  std::vector<std::string> rejection_codes;
  std::vector<std::string> rejection_reasons;
  std::optional<ConvergenceCommitment> commitment;
  std::vector<ConvergenceReceipt> receipts;

  friend bool operator==(const CommandConvergence&, const CommandConvergence&) = default;
};

// Lists copied from the engine at report time. command_convergences is in command-id order, and
// kernel_receipts in the sorted receipt order.
struct EngineSnapshotReport {
  EngineStatus status;
  std::vector<VerifiedCommitmentManifest> verified_commitment_manifests;
  std::vector<CommandAttestation> command_attestations;
  std::vector<CommandConvergence> command_convergences;
  std::vector<ConvergenceReceipt> kernel_receipts;
  std::vector<PushConfirmation> confirmations;
  std::vector<DeadLetter> dead_letters;
  std::vector<SyncEvent> buffered_events;
};

// The convergence of one command from its receipts (in receipt order), the engine's state and
// the verified manifest matching the state's last commitment id, if any.
CommandConvergence build_command_convergence(const std::string& command_id,
                                             std::vector<ConvergenceReceipt> receipts,
                                             const SyncState& state,
                                             const VerifiedCommitmentManifest* manifest);

void write_engine_status_json(base::json::Writer& writer, const EngineStatus& status);
void write_convergence_receipt_json(base::json::Writer& writer, const ConvergenceReceipt& receipt);
void write_command_convergence_json(base::json::Writer& writer,
                                    const CommandConvergence& convergence);
void write_snapshot_report_json(base::json::Writer& writer, const EngineSnapshotReport& report);

std::string to_json(const EngineStatus& status,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const EngineSnapshotReport& report,
                    base::json::Layout layout = base::json::Layout::kCompact);

}  // namespace veltrane::sync
