// The records of the sync engine's two durable documents: the outbox document and the engine
// state document, with the records nested in the latter; with their JSON forms.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/time.h"
#include "sync/event.h"
#include "sync/push_outcome.h"

namespace veltrane::sync {

// The engine's counters and positions.
struct SyncState {
  std::uint64_t local_head = 0;
  std::uint64_t remote_head = 0;
  std::optional<std::string> remote_state_root;
  std::optional<std::string> last_commitment_id;
  std::uint64_t remote_cursor = 0;
  std::optional<std::uint64_t> last_acknowledged_remote_sequence;
  std::optional<base::Timestamp> last_push;
  std::optional<base::Timestamp> last_pull;
  std::uint64_t pending_count = 0;

  static SyncState read(base::json::Reader& reader);
  static SyncState from_json(std::string_view text);

  friend bool operator==(const SyncState&, const SyncState&) = default;
};

// Ties a command to a remote state root through the command's leaf in a merkle tree.
struct CommandAttestation {
  std::string command_id;
  std::string state_root;
  std::optional<std::string> commitment_id;
  std::optional<std::string> manifest_signer_id;
  std::optional<base::Timestamp> manifest_verified_at;
  std::string leaf_hash;
  std::uint64_t max_remote_sequence = 0;
  std::uint64_t remote_head = 0;
  std::uint64_t remote_cursor = 0;
  bool settled = false;
  std::uint32_t leaf_index = 0;
  std::uint32_t total_leaves = 0;
  std::vector<std::string> sibling_hashes;
  base::Timestamp verified_at;

  static CommandAttestation read(base::json::Reader& reader);
  static CommandAttestation from_json(std::string_view text);

  friend bool operator==(const CommandAttestation&, const CommandAttestation&) = default;
};

// A commitment manifest whose signature the engine has verified. Texts are kept as given.
struct VerifiedCommitmentManifest {
  std::string commitment_id;
  std::optional<std::string> previous_commitment_id;
  std::string state_root;
  std::uint64_t remote_head = 0;
  std::string signer_id;
  std::string signature_scheme;
  std::string signer_public_key;
  std::string signature;
  base::Timestamp issued_at;
  base::Timestamp verified_at;

  static VerifiedCommitmentManifest read(base::json::Reader& reader);
  static VerifiedCommitmentManifest from_json(std::string_view text);

  friend bool operator==(const VerifiedCommitmentManifest&,
                         const VerifiedCommitmentManifest&) = default;
};

// The outbox document: events waiting to be pushed, oldest first, and the next sequence.
struct OutboxSnapshot {
  std::vector<SyncEvent> events;
  std::uint64_t next_sequence = 0;

  static OutboxSnapshot read(base::json::Reader& reader);
  static OutboxSnapshot from_json(std::string_view text);

  friend bool operator==(const OutboxSnapshot&, const OutboxSnapshot&) = default;
};

// The engine state document.
struct SyncEngineSnapshot {
  SyncState state;
  std::optional<std::uint64_t> next_pull_cursor;
  std::vector<DeadLetter> dead_letters;
  std::vector<PushConfirmation> confirmations;
  std::vector<CommandAttestation> attestations;
  std::vector<VerifiedCommitmentManifest> manifests;
  // Public key pinned per signer id (trust on first use), in byte order of the ids.
  std::map<std::string, std::string> tofu_signer_pins;

  static SyncEngineSnapshot read(base::json::Reader& reader,
                                 const base::Clock& clock = base::default_clock());
  static SyncEngineSnapshot from_json(std::string_view text,
                                      const base::Clock& clock = base::default_clock());

  friend bool operator==(const SyncEngineSnapshot&, const SyncEngineSnapshot&) = default;
};

// Writers: each record as an object at the writer's place, in the writer's layout. The two
// documents are written indented at depth 0 into their files.
void write_sync_state_json(base::json::Writer& writer, const SyncState& state);
void write_command_attestation_json(base::json::Writer& writer,
                                    const CommandAttestation& attestation);
void write_verified_commitment_manifest_json(base::json::Writer& writer,
                                             const VerifiedCommitmentManifest& manifest);
void write_outbox_snapshot_json(base::json::Writer& writer, const OutboxSnapshot& snapshot);
// The outbox document from the outbox's own members, without copying the events.
void write_outbox_snapshot_json(base::json::Writer& writer, const std::vector<SyncEvent>& events,
                                std::uint64_t next_sequence);
void write_sync_engine_snapshot_json(base::json::Writer& writer,
                                     const SyncEngineSnapshot& snapshot);

// Whole texts.
std::string to_json(const SyncState& state,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const CommandAttestation& attestation,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const VerifiedCommitmentManifest& manifest,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const OutboxSnapshot& snapshot,
                    base::json::Layout layout = base::json::Layout::kCompact);
std::string to_json(const SyncEngineSnapshot& snapshot,
                    base::json::Layout layout = base::json::Layout::kCompact);

}  // namespace veltrane::sync
