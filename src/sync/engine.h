// The sync engine: the whole sync state of one runtime (outbox, state counters, retained
// confirmations, dead letters, verified manifests, signer pins, inbound buffer), its two files,
// and the steps that move events between them and the sequencer.
//
// Not thread-safe: the owner serialises every call. Every failure is a thrown SyncError; what
// each step keeps or restores on failure is said at the step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "sync/config.h"
#include "sync/engine_state.h"
#include "sync/outbox.h"
#include "sync/push_outcome.h"
#include "sync/reports.h"
#include "sync/state_files.h"
#include "sync/transport.h"

namespace veltrane::sync {

struct PullResult {
  std::vector<SyncEvent> events;
  std::uint64_t remote_head = 0;
  bool has_more = false;
  std::optional<std::uint64_t> next_cursor;
};

// The head as recorded after a refresh, with the matching verified manifest if any.
struct RemoteHeadResult {
  std::uint64_t remote_head = 0;
  std::optional<std::string> state_root;
  std::optional<std::string> last_commitment_id;
  std::optional<CommitmentManifest> commitment_manifest;
};

class SyncEngine {
 public:
  // Validates the configuration, locks and reads the two files (creating an empty outbox file
  // when none is there) and builds the engine. Throws SyncError; nothing is written then,
  // except an outbox file created for a missing one. An outbox file that still holds events
  // answered in the state file is rewritten without them; when that write fails the engine opens
  // all the same, with the file stale.
  static std::unique_ptr<SyncEngine> open(SyncConfig config,
                                          const base::Clock& clock = base::default_clock());

  // Writes the engine state file from memory; does nothing without a state path. A stale outbox
  // file is written first, since the state written may no longer hold the answers of the events
  // it still lists; when that write fails nothing is written and the SyncError is thrown.
  void persist_state();

  // One batch of the oldest outbox events to the sequencer, and its answer applied. A stale
  // outbox file is written before anything is sent.
  PushResult push(SyncTransport& transport);
  // One page of canonical events after `from` into the buffer. Does not write the state file.
  PullResult pull(SyncTransport& transport, std::uint64_t from);
  // The sequencer's head recorded behind a verified manifest and the trust policy.
  RemoteHeadResult refresh_remote_head(SyncTransport& transport);

  // Throws SyncError kTrust when the manifest does not verify or its signer is not trusted.
  // May pin the signer (trust on first use).
  VerifiedCommitmentManifest verify_commitment_manifest(const CommitmentManifest& manifest,
                                                        const SyncState& next_state);
  void store_verified_manifest(VerifiedCommitmentManifest manifest);

  std::vector<DeadLetter> dead_letters() const { return dead_letters_; }
  // For operations built on the engine's members (requeueing a dead letter).
  std::vector<DeadLetter>& mutable_dead_letters() { return dead_letters_; }
  std::optional<DeadLetter> dead_letter_for_event(const base::Uuid& event_id) const;
  DeadLetter discard_dead_letter(const base::Uuid& event_id);
  std::vector<DeadLetter> drain_dead_letters();
  std::vector<PushConfirmation> confirmations() const { return confirmations_; }
  std::optional<PushConfirmation> confirmation_for_event(const base::Uuid& event_id) const;
  std::vector<PushConfirmation> drain_confirmations();
  std::vector<SyncEvent> buffered_events() const { return buffer_.copy(); }
  std::vector<SyncEvent> drain_buffer() { return buffer_.drain(); }

  EngineStatus status() const;
  EngineSnapshotReport snapshot_report() const;

  const SyncConfig& config() const { return config_; }
  bool initialized() const { return initialized_; }
  const SyncState& state() const { return state_; }
  SyncState& mutable_state() { return state_; }
  const std::optional<std::uint64_t>& next_pull_cursor() const { return next_pull_cursor_; }
  void set_next_pull_cursor(std::optional<std::uint64_t> cursor) { next_pull_cursor_ = cursor; }
  Outbox& outbox() { return outbox_; }
  const Outbox& outbox() const { return outbox_; }
  const EventBuffer& buffer() const { return buffer_; }
  const std::vector<CommandAttestation>& attestations() const { return attestations_; }
  const std::vector<VerifiedCommitmentManifest>& manifests() const { return manifests_; }
  const std::map<std::string, std::string>& tofu_signer_pins() const { return tofu_signer_pins_; }
  const std::optional<std::string>& state_path() const { return state_path_; }

 private:
  SyncEngine(SyncConfig config, const base::Clock& clock, Outbox outbox);

  std::size_t retained_capacity() const;
  // A push writes the confirmations and dead letters before it takes the events out of the
  // outbox file, so a crash or a failed outbox write in between leaves them in both: such events
  // leave the outbox in memory, since the sequencer has answered them, and the file is stale.
  void drop_answered_events();

  SyncConfig config_;
  const base::Clock* clock_;
  SyncState state_;
  std::optional<std::uint64_t> next_pull_cursor_;
  Outbox outbox_;
  EventBuffer buffer_;
  std::vector<DeadLetter> dead_letters_;
  std::vector<PushConfirmation> confirmations_;
  std::vector<CommandAttestation> attestations_;
  std::vector<VerifiedCommitmentManifest> manifests_;
  std::map<std::string, std::string> tofu_signer_pins_;
  std::optional<std::string> state_path_;
  std::string state_temporary_;
  bool initialized_ = false;
  std::unique_ptr<FileLock> outbox_lock_;
  std::unique_ptr<FileLock> state_lock_;
};

}  // namespace veltrane::sync
