/*
 * Runs the sync engine over two files: an outbox of local events waiting to be pushed, and a state
 * file holding cursors, heads, push confirmations, dead letters, verified commitment manifests and
 * first-use signer pins. open() takes file locks, restores both files and reconciles them. push(),
 * pull() and refresh_remote_head() each check what the transport returns, change memory and write
 * the files, undoing their in-memory changes when a write throws. The state file is written before
 * the outbox file, and a stale outbox file is written before any state write. Manifests are
 * checked by an Ed25519 signature over a SHA-256 digest and by the configured trust policy.
 */
#include "sync/engine.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/hash.h"
#include "base/hex.h"
#include "base/json_reader.h"
#include "base/unicode.h"
#include "crypto/ed25519.h"
#include "sync/record_write.h"
#include "sync/sync_error.h"

namespace veltrane::sync {
namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// A file that does not read fails open naming the file, so the host knows which to look at.
template <class F>
auto read_snapshot(const std::string& text, const std::string& path, F read) {
  try {
    return read(text);
  } catch (const base::json::Error& e) {
    throw SyncError::serialization(std::string(e.what()) + " in `" + path + "`");
  }
}

// Drops the oldest entries from the front and keeps the last `capacity`: five records with
// capacity 3 lose the first two.
template <class Record>
void keep_newest(std::vector<Record>& records, std::size_t capacity) {
  if (records.size() > capacity) {
    records.erase(records.begin(),
                  records.begin() + static_cast<std::ptrdiff_t>(records.size() - capacity));
  }
}

bool blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

std::string dec(std::uint64_t value) {
  return std::to_string(value);
}

// Lower-case ASCII, then without a leading "0x": the form public keys are compared in.
std::string normalize_key(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (out.starts_with("0x")) out.erase(0, 2);
  return out;
}

// Accepts an optional "0x" prefix and yields the decoded bytes only when they number exactly
// `size`. Bad hex and a wrong length both give nullopt, which the caller reports as invalid hex.
std::optional<std::string> decode_hex_field(std::string_view text, std::size_t size) {
  if (text.size() > 1 && text.starts_with("0x")) text.remove_prefix(2);
  try {
    std::string bytes = base::hex_decode(text);
    if (bytes.size() != size) return std::nullopt;
    return bytes;
  } catch (const base::HexError&) {
    return std::nullopt;
  }
}

// Writes eight bytes, most significant first: 258 becomes 00 00 00 00 00 00 01 02.
void put_u64(base::Sha256& hash, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  hash.update(std::span<const std::uint8_t>(bytes, 8));
}

// The length prefix keeps adjacent fields apart, so "ab" then "c" hashes differently from "a" then
// "bc".
void put_text(base::Sha256& hash, std::string_view text) {
  put_u64(hash, text.size());
  hash.update(text);
}

// Builds the bytes a commitment signature covers. A domain tag comes first, then each field in a
// fixed order. A 1 or 0 byte tells whether a previous id follows. The state root goes in as its 32
// decoded bytes rather than hex, the scheme is fixed as "ed25519", and the issue time is in RFC
// 3339. Any change to this layout makes existing signatures fail to verify.
base::Sha256Digest manifest_digest(const CommitmentManifest& manifest,
                                   const std::string& state_root_bytes) {
  base::Sha256 hash;
  hash.update(std::string_view("VELTRANE_COMMITMENT_MANIFEST_V1"));
  put_text(hash, manifest.commitment_id);
  if (manifest.previous_commitment_id) {
    const std::uint8_t one = 1;
    hash.update(std::span<const std::uint8_t>(&one, 1));
    put_text(hash, *manifest.previous_commitment_id);
  } else {
    const std::uint8_t zero = 0;
    hash.update(std::span<const std::uint8_t>(&zero, 1));
  }
  hash.update(state_root_bytes);
  put_u64(hash, manifest.remote_head);
  put_text(hash, manifest.signer_id);
  put_text(hash, "ed25519");
  put_text(hash, manifest.issued_at.to_rfc3339());
  return hash.finish();
}

crypto::ByteView bytes_of(const base::Sha256Digest& digest) {
  return crypto::ByteView(digest.data(), digest.size());
}

}  // namespace

SyncEngine::SyncEngine(SyncConfig config, const base::Clock& clock, Outbox outbox)
    : config_(std::move(config)),
      clock_(&clock),
      outbox_(std::move(outbox)),
      buffer_(config_.buffer_capacity) {}

// Never below 1, so trimming a retained list keeps at least the newest entry.
std::size_t SyncEngine::retained_capacity() const {
  return static_cast<std::size_t>(std::max<std::uint64_t>(config_.confirmation_capacity, 1));
}

std::unique_ptr<SyncEngine> SyncEngine::open(SyncConfig config, const base::Clock& clock) {
  // Validation comes first, so no file is locked or read for a configuration that breaks a rule.
  // With no state path, one is derived from the outbox path; with neither path, no file is locked
  // or read here.
  config.validate();
  std::optional<std::string> state_path = config.state_path;
  if (!state_path && config.outbox_path) state_path = derive_state_path(*config.outbox_path);

  std::unique_ptr<FileLock> outbox_lock;
  std::unique_ptr<FileLock> state_lock;
  // Both locks are taken before either file is read.
  if (config.outbox_path) {
    outbox_lock = std::make_unique<FileLock>(StateFile::kOutbox, *config.outbox_path);
  }
  if (state_path) state_lock = std::make_unique<FileLock>(StateFile::kState, *state_path);

  Outbox outbox(static_cast<std::size_t>(std::max<std::uint64_t>(config.outbox_capacity, 1)),
                config.outbox_path,
                config.outbox_path ? temporary_path(*config.outbox_path, state_path) : "");
  if (config.outbox_path) {
    const std::string& path = *config.outbox_path;
    const std::optional<std::string> text = read_file_if_present(StateFile::kOutbox, path);
    // A missing outbox file is created by persisting the empty outbox. An existing blank file
    // leaves the outbox empty without a write.
    if (!text) {
      outbox.persist();
    } else if (!blank(*text)) {
      OutboxSnapshot snapshot = read_snapshot(
          *text, path, [](const std::string& t) { return OutboxSnapshot::from_json(t); });
      // Keeps the next sequence above the last recorded local-outbox sequence even when the
      // snapshot's counter lags: a last of 41 with next_sequence 40 restores with 42. A last of
      // UINT64_MAX stays there instead of wrapping to 0.
      std::uint64_t floor = 1;
      if (!snapshot.events.empty() &&
          snapshot.events.back().sequence_authority == SequenceAuthority::kLocalOutbox) {
        const std::uint64_t last = snapshot.events.back().sequence;
        floor = last == kMaxU64 ? kMaxU64 : last + 1;
      }
      // Every recorded event is kept, also beyond the capacity: appends wait for pushes.
      outbox.restore(std::move(snapshot.events), std::max(snapshot.next_sequence, floor));
    }
  }

  // A missing or blank state file leaves the default snapshot, so the engine starts from a default
  // state.
  SyncEngineSnapshot snapshot;
  if (state_path) {
    const std::optional<std::string> text = read_file_if_present(StateFile::kState, *state_path);
    if (text && !blank(*text)) {
      snapshot = read_snapshot(*text, *state_path, [&](const std::string& t) {
        return SyncEngineSnapshot::from_json(t, clock);
      });
    }
  }

  std::unique_ptr<SyncEngine> engine(new SyncEngine(std::move(config), clock, std::move(outbox)));
  engine->state_ = snapshot.state;
  engine->next_pull_cursor_ = snapshot.next_pull_cursor;
  engine->dead_letters_ = std::move(snapshot.dead_letters);
  engine->confirmations_ = std::move(snapshot.confirmations);
  engine->attestations_ = std::move(snapshot.attestations);
  engine->manifests_ = std::move(snapshot.manifests);
  engine->tofu_signer_pins_ = std::move(snapshot.tofu_signer_pins);
  // Reconciles a crash between the two writes of a push. Events whose answers reached the state
  // file but which are still in the outbox file leave the outbox here, and the outbox is marked
  // stale.
  engine->drop_answered_events();
  const std::uint64_t next = engine->outbox_.next_sequence();
  // The local head is at least the last assigned sequence. A next_sequence of 0 means none was
  // assigned and leaves the head unchanged.
  engine->state_.local_head = std::max(engine->state_.local_head, next == 0 ? 0 : next - 1);
  engine->state_.pending_count = engine->outbox_.size();
  const std::size_t capacity = engine->retained_capacity();
  // Restored lists longer than the capacity lose their oldest entries.
  keep_newest(engine->confirmations_, capacity);
  keep_newest(engine->attestations_, capacity);
  keep_newest(engine->manifests_, capacity);
  engine->state_path_ = state_path;
  if (state_path)
    engine->state_temporary_ = temporary_path(*state_path, engine->config_.outbox_path);
  engine->outbox_lock_ = std::move(outbox_lock);
  engine->state_lock_ = std::move(state_lock);
  engine->initialized_ = true;
  if (engine->outbox_.file_stale()) {
    try {
      engine->outbox_.persist();
    } catch (const SyncError&) {
      // Still stale: the outbox file is written before the next state write or push, which
      // fail with this error while it persists.
    }
  }
  return engine;
}

void SyncEngine::drop_answered_events() {
  if (confirmations_.empty() && dead_letters_.empty()) return;
  // Local sequences by answered id (none: any); an event recorded again under an answered id
  // (a requeued dead letter among them) has a new sequence and stays.
  std::unordered_map<base::Uuid, std::vector<std::optional<std::uint64_t>>> answered;
  for (const PushConfirmation& confirmation : confirmations_) {
    answered[confirmation.event_id].push_back(confirmation.local_sequence);
  }
  for (const DeadLetter& dead_letter : dead_letters_) {
    answered[dead_letter.event.id].push_back(dead_letter.event.sequence);
  }
  // Example: a confirmation for id X with local sequence 7 removes a waiting X with sequence 7,
  // but not an X re-recorded as 12. A confirmation with no local sequence removes every waiting X.
  // The set absorbs positions matched by several answers.
  std::unordered_set<std::size_t> positions;
  const std::vector<SyncEvent>& waiting = outbox_.events();
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const auto found = answered.find(waiting[i].id);
    if (found == answered.end()) continue;
    for (const std::optional<std::uint64_t>& sequence : found->second) {
      if (!sequence || *sequence == waiting[i].sequence) positions.insert(i);
    }
  }
  if (positions.empty()) return;
  outbox_.remove_positions(positions);
  outbox_.mark_file_stale();
}

void SyncEngine::persist_state() {
  if (!state_path_) return;
  // The stale outbox file is written first, so a state write that trims confirmations never runs
  // ahead of it. If that write throws, the state file is not written.
  if (outbox_.file_stale()) outbox_.persist();
  const SyncEngineSnapshot snapshot{state_,           next_pull_cursor_, dead_letters_,
                                    confirmations_,   attestations_,     manifests_,
                                    tofu_signer_pins_};
  replace_file(StateFile::kState, *state_path_, state_temporary_,
               to_json(snapshot, Layout::kIndented));
}

PushResult SyncEngine::push(SyncTransport& transport) {
  // Sends at most batch_size events, with 0 treated as 1: a batch size of 100 over 3 waiting
  // events sends 3, and 0 over 5 sends 1. An empty outbox returns the known remote head without
  // calling the transport or writing a file.
  const std::size_t limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(config_.batch_size, 1), outbox_.size()));
  if (limit == 0) {
    PushResult empty;
    empty.remote_head = state_.remote_head;
    return empty;
  }
  // The push's state write may trim retained confirmations: a stale outbox file goes first, and
  // when it cannot be written nothing is sent.
  if (outbox_.file_stale()) outbox_.persist();
  const std::vector<SyncEvent> batch(outbox_.events().begin(),
                                     outbox_.events().begin() + static_cast<std::ptrdiff_t>(limit));
  PushResult result = transport.push(batch);

  const std::uint64_t sent = batch.size();
  const std::uint64_t accepted = result.accepted;
  const std::uint64_t acks = result.acknowledgements.size();
  const std::uint64_t rejected = result.rejections.size();
  // Each check below throws a transport error before anything changes, so a malformed answer
  // leaves the outbox, the state and both files as they were.
  const auto inconsistent = [](const std::string& text) { throw SyncError::transport(text); };
  if (accepted > sent) {
    inconsistent("push acknowledged more events than were sent (sent=" + dec(sent) +
                 ", accepted=" + dec(accepted) + ")");
  }
  // Example: 3 sent, 2 accepted and 2 rejected fails here. Acknowledgements are either absent,
  // meaning the first `accepted` events of the batch were taken, or there is one per accepted
  // event.
  if (accepted + rejected > sent) {
    inconsistent("push reported more terminal outcomes than were sent (sent=" + dec(sent) +
                 ", accepted=" + dec(accepted) + ", rejected=" + dec(rejected) + ")");
  }
  if (acks != 0 && acks != accepted) {
    inconsistent("push acknowledgements did not match accepted count (accepted=" + dec(accepted) +
                 ", acknowledgements=" + dec(acks) + ")");
  }
  // Each acknowledgement and rejection must name an event of this batch, and no id may be answered
  // twice across both lists. The highest acknowledged remote sequence becomes ack_head.
  std::unordered_map<base::Uuid, const SyncEvent*> sent_by_id;
  for (const SyncEvent& event : batch) sent_by_id.emplace(event.id, &event);
  std::unordered_set<base::Uuid> answered;
  std::uint64_t ack_head = 0;
  for (const PushAcknowledgement& ack : result.acknowledgements) {
    if (ack.remote_sequence == 0) inconsistent("push acknowledgement contained remote_sequence=0");
    if (sent_by_id.count(ack.event_id) == 0) {
      inconsistent("push acknowledgement did not match a sent local event");
    }
    if (!answered.insert(ack.event_id).second) {
      inconsistent("push acknowledgement contained duplicate event ids");
    }
    ack_head = std::max(ack_head, ack.remote_sequence);
  }
  for (const PushRejection& rejection : result.rejections) {
    if (sent_by_id.count(rejection.event_id) == 0) {
      inconsistent("push rejection did not match a sent local event");
    }
    if (!answered.insert(rejection.event_id).second) {
      inconsistent("push result contained duplicate event ids across acknowledgements/rejections");
    }
  }
  // Without acknowledgements, the accepted events are the batch prefix, so a rejection naming one
  // of them contradicts the count: sent [A, B, C] with 1 accepted and a rejection of A fails.
  if (acks == 0 && rejected != 0) {
    for (std::uint64_t i = 0; i < accepted; ++i) {
      if (answered.count(batch[i].id) != 0) {
        inconsistent(
            "push rejection overlapped the accepted prefix without per-event "
            "acknowledgements");
      }
    }
  }
  if (acks != 0 && ack_head > result.remote_head) {
    inconsistent("push acknowledgement head exceeded remote head (ack_head=" + dec(ack_head) +
                 ", remote_head=" + dec(result.remote_head) + ")");
  }

  const base::Timestamp now = clock_->now();
  std::vector<DeadLetter> new_dead_letters;
  // Only rejections not marked retryable become dead letters; retryable ones stay in the outbox
  // for a later push.
  for (const PushRejection& rejection : result.rejections) {
    if (rejection.retryable == true) continue;
    new_dead_letters.push_back(DeadLetter{*sent_by_id.at(rejection.event_id), rejection, now});
  }
  // Removal covers the acknowledged ids, or the accepted prefix when there are no
  // acknowledgements, plus the dead-lettered events.
  std::unordered_set<base::Uuid> removal;
  if (acks != 0) {
    for (const PushAcknowledgement& ack : result.acknowledgements) removal.insert(ack.event_id);
  } else {
    for (std::uint64_t i = 0; i < std::min(accepted, sent); ++i) removal.insert(batch[i].id);
  }
  for (const DeadLetter& dead_letter : new_dead_letters) removal.insert(dead_letter.event.id);

  // These copies are taken before any change and undo the push in memory if a file write throws.
  // The outbox is saved only when something will leave it.
  const Outbox::Contents outbox_before = removal.empty() ? Outbox::Contents{} : outbox_.save();
  const SyncState state_before = state_;
  const std::vector<PushConfirmation> confirmations_before = confirmations_;
  const std::size_t dead_letters_before = dead_letters_.size();

  if (!removal.empty()) outbox_.remove_ids(removal);
  if (acks != 0) {
    for (const PushAcknowledgement& ack : result.acknowledgements) {
      const SyncEvent& event = *sent_by_id.at(ack.event_id);
      PushConfirmation confirmation;
      confirmation.event_id = event.id;
      confirmation.command_id = event.command_id;
      confirmation.event_type = event.event_type;
      confirmation.entity_type = event.entity_type;
      confirmation.entity_id = event.entity_id;
      // Only events sequenced by the local outbox with a nonzero sequence carry a local sequence
      // for drop_answered_events to match. Other confirmations match every waiting event with
      // their id.
      if (event.sequence_authority == SequenceAuthority::kLocalOutbox && event.sequence != 0) {
        confirmation.local_sequence = event.sequence;
      }
      confirmation.remote_sequence = ack.remote_sequence;
      confirmation.hash = event.hash;
      confirmation.source_agent_id = event.source_agent_id;
      confirmation.kernel = event.kernel;
      confirmation.event_timestamp = event.timestamp;
      confirmation.receipt = ack.receipt;
      confirmation.confirmed_at = now;
      // An older confirmation for the same event or the same remote sequence is replaced, so each
      // appears once and the newest is last.
      std::erase_if(confirmations_, [&](const PushConfirmation& kept) {
        return kept.event_id == confirmation.event_id ||
               kept.remote_sequence == confirmation.remote_sequence;
      });
      confirmations_.push_back(std::move(confirmation));
    }
    // The new ones stay, beyond the capacity if need be, until their events leave the outbox
    // file: a crash before that must find their answers in the state file.
    keep_newest(confirmations_, std::max<std::size_t>(retained_capacity(), acks));
  }
  for (DeadLetter& dead_letter : new_dead_letters) dead_letters_.push_back(std::move(dead_letter));
  // The remote head never moves back here, and the acknowledged sequence moves only when
  // acknowledgements came.
  state_.remote_head = std::max(state_.remote_head, result.remote_head);
  if (acks != 0) {
    state_.last_acknowledged_remote_sequence =
        std::max(state_.last_acknowledged_remote_sequence.value_or(0), ack_head);
  }
  state_.last_push = now;
  state_.pending_count = outbox_.size();

  // The state file (confirmations, dead letters) goes before the outbox file, so that at every
  // moment an event that left the outbox is on disk in one of them; an event whose record made
  // it but which is still in the outbox file is dropped at the next open. When the state file
  // fails the push is undone in memory, or a later outbox write would drop the events for good.
  try {
    persist_state();
  } catch (...) {
    if (!removal.empty()) outbox_.put_back(outbox_before);
    confirmations_ = confirmations_before;
    // The new dead letters were appended at the end, so shrinking to the old size removes exactly
    // them.
    dead_letters_.resize(dead_letters_before);
    state_ = state_before;
    throw;
  }
  // Nothing left the outbox, so the outbox file needs no write.
  if (removal.empty()) return result;
  try {
    outbox_.persist();
  } catch (...) {
    // The outbox file still holds every event of the push, but the state file holds the answers:
    // only the events that got none wait again, so an answered event is never sent twice. The
    // file is stale until the next outbox write, which comes before any state write.
    outbox_.put_back(outbox_before);
    drop_answered_events();
    state_.pending_count = outbox_.size();
    keep_newest(confirmations_, retained_capacity());
    throw;
  }
  keep_newest(confirmations_, retained_capacity());  // their events have left the outbox file
  return result;
}

PullResult SyncEngine::pull(SyncTransport& transport, std::uint64_t from) {
  // The page size is batch_size, raised to at least 1.
  PullPage page = transport.pull_page(from, std::max<std::uint64_t>(config_.batch_size, 1));
  const std::vector<SyncEvent>& local = outbox_.events();
  std::unordered_map<base::Uuid, std::size_t> newest_with_id;
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> newest_on_entity;
  // Later positions overwrite earlier ones, so each map points at the newest waiting event per id
  // and per entity. The entity keys are views into the outbox's events, so the maps are used only
  // before any event is removed.
  for (std::size_t i = 0; i < local.size(); ++i) {
    newest_with_id[local[i].id] = i;
    newest_on_entity[{local[i].entity_type, local[i].entity_id}] = i;
  }
  std::unordered_set<std::size_t> marked;
  // Example: with waiting A and then B, both on entity (order, 5), a remote event with id A marks
  // A, while a remote event with another id on (order, 5) marks B only.
  for (const SyncEvent& remote : page.events) {
    // The sequencer's copy of a waiting event (its push answer was lost) settles that event;
    // only otherwise does the newest local change on the same entity give way.
    std::optional<std::size_t> match;
    if (const auto found = newest_with_id.find(remote.id); found != newest_with_id.end()) {
      match = found->second;
    } else if (const auto on_entity = newest_on_entity.find({remote.entity_type, remote.entity_id});
               on_entity != newest_on_entity.end()) {
      match = on_entity->second;
    }
    if (match) marked.insert(*match);
  }
  if (!marked.empty()) {
    Outbox::Contents before = outbox_.save();
    outbox_.remove_positions(marked);
    try {
      // Only the outbox file is written. A failure restores the removed events before the buffer
      // or state is touched.
      outbox_.persist();
    } catch (...) {
      outbox_.put_back(std::move(before));
      throw;
    }
    state_.pending_count = outbox_.size();
  }
  for (const SyncEvent& event : page.events) buffer_.push(event);
  // The remote head is taken from the page as given, but the cursor only grows. Starting from 10,
  // a highest sequence of 25 moves it to 25, and a page with no higher sequence leaves it at least
  // 10.
  state_.remote_head = page.remote_head;
  state_.last_pull = clock_->now();
  const std::uint64_t candidate =
      page.highest_sequence && *page.highest_sequence > from ? *page.highest_sequence : from;
  state_.remote_cursor = std::max(state_.remote_cursor, candidate);

  PullResult result;
  result.remote_head = page.remote_head;
  result.has_more = page.has_more;
  if (page.has_more) {
    // When more pages follow, the next cursor must exceed `from`. Without a next cursor, the
    // page's highest sequence serves; with neither, the pull fails.
    if (page.next_cursor) {
      if (*page.next_cursor <= from) {
        throw SyncError::transport("pull pagination cursor did not advance (since=" + dec(from) +
                                   ", next_cursor=" + dec(*page.next_cursor) + ")");
      }
      result.next_cursor = page.next_cursor;
    } else if (page.highest_sequence) {
      result.next_cursor = page.highest_sequence;
    } else {
      throw SyncError::transport(
          "pull pagination stalled: has_more=true but no advancing cursor available");
    }
  }
  result.events = std::move(page.events);
  return result;
}

RemoteHeadResult SyncEngine::refresh_remote_head(SyncTransport& transport) {
  // These copies let the whole refresh be undone if the state write throws.
  RemoteHead head = transport.head();
  const SyncState state_before = state_;
  const std::vector<VerifiedCommitmentManifest> manifests_before = manifests_;
  const std::map<std::string, std::string> pins_before = tofu_signer_pins_;

  SyncState next = state_;
  const std::uint64_t h = head.remote_head;
  // A higher head replaces the root and commitment id, even with absent values. An equal head
  // fills in only the values given. A lower head changes nothing and skips verification.
  if (h > state_.remote_head) {
    next.remote_head = h;
    next.remote_state_root = head.state_root;
    next.last_commitment_id = head.last_commitment_id;
  } else if (h == state_.remote_head) {
    if (head.state_root) next.remote_state_root = head.state_root;
    if (head.last_commitment_id) next.last_commitment_id = head.last_commitment_id;
  }
  const bool metadata = head.state_root || head.last_commitment_id;
  if (h >= state_.remote_head && (metadata || head.commitment_manifest)) {
    // Metadata without a manifest fails when a manifest is required. Otherwise a warning goes to
    // stderr and the metadata is recorded unauthenticated.
    if (!head.commitment_manifest) {
      if (config_.commitment_trust.require_manifest) {
        throw SyncError::trust(
            "remote head " + dec(h) +
            " included commitment metadata (state_root / commitment id) but no signed manifest; "
            "the default trust policy fails closed because an unsigned state root has no "
            "authenticity. Configure the sequencer to publish a signed manifest, or explicitly "
            "opt out with `SyncConfig::with_unauthenticated_remote_head_allowed()` in a trusted "
            "environment");
      }
      const std::string warning =
          "WARN veltrane_sync: recording UNAUTHENTICATED remote head " + dec(h) +
          " (state_root / commitment id with no signed manifest); commitment-signer pinning is "
          "bypassed for this head because `with_unauthenticated_remote_head_allowed()` is set\n";
      std::fputs(warning.c_str(), stderr);
      std::fflush(stderr);
    } else {
      // Verification is against `next`, so the manifest must match the root, commitment id and
      // head that this same response advertised. A failure throws before state_ changes.
      VerifiedCommitmentManifest verified =
          verify_commitment_manifest(*head.commitment_manifest, next);
      store_verified_manifest(std::move(verified));
    }
  }
  state_ = next;

  RemoteHeadResult result;
  result.remote_head = state_.remote_head;
  result.state_root = state_.remote_state_root;
  result.last_commitment_id = state_.last_commitment_id;
  // The result carries the stored verified manifest for the current commitment id, when one
  // exists, in unverified form without verified_at.
  if (state_.last_commitment_id) {
    for (const VerifiedCommitmentManifest& manifest : manifests_) {
      if (manifest.commitment_id != *state_.last_commitment_id) continue;
      CommitmentManifest shown;
      shown.commitment_id = manifest.commitment_id;
      shown.previous_commitment_id = manifest.previous_commitment_id;
      shown.state_root = manifest.state_root;
      shown.remote_head = manifest.remote_head;
      shown.signer_id = manifest.signer_id;
      shown.signer_public_key = manifest.signer_public_key;
      shown.signature_scheme = manifest.signature_scheme;
      shown.signature = manifest.signature;
      shown.issued_at = manifest.issued_at;
      result.commitment_manifest = std::move(shown);
      break;
    }
  }
  try {
    // The state file is written on every refresh, including one that changed nothing.
    persist_state();
  } catch (...) {
    state_ = state_before;
    manifests_ = manifests_before;
    tofu_signer_pins_ = pins_before;
    throw;
  }
  return result;
}

VerifiedCommitmentManifest SyncEngine::verify_commitment_manifest(const CommitmentManifest& c,
                                                                  const SyncState& s) {
  const auto failed = [&](const std::string& text) {
    throw SyncError::trust("remote commitment manifest `" + c.commitment_id +
                           "` failed verification: " + text);
  };
  const auto bad_hex = [&](std::string_view field) {
    failed("invalid hex in `" + std::string(field) + "` for commitment `" + c.commitment_id + "`");
  };
  // Checks run in this order: scheme; presence of key and signature; hex and length of the root
  // (32 bytes), key (32) and signature (64); the Ed25519 signature over the 32-byte digest;
  // agreement with `s`; then the trust policy. The first failure throws.
  if (c.signature_scheme != "ed25519") {
    failed("unsupported commitment signature scheme `" + c.signature_scheme + "`");
  }
  if (!c.signer_public_key) {
    failed("commitment manifest `" + c.commitment_id + "` is missing signer_public_key");
  }
  if (!c.signature) failed("commitment manifest `" + c.commitment_id + "` is missing signature");
  const std::optional<std::string> root = decode_hex_field(c.state_root, 32);
  if (!root) bad_hex("state_root");
  const base::Sha256Digest digest = manifest_digest(c, *root);
  const std::optional<std::string> key = decode_hex_field(*c.signer_public_key, 32);
  if (!key) bad_hex("signer_public_key");
  const std::optional<std::string> signature = decode_hex_field(*c.signature, 64);
  if (!signature) bad_hex("signature");
  if (!crypto::ed25519_verify(bytes_of(digest), crypto::byte_view(*signature),
                              crypto::byte_view(*key))) {
    failed("signature verification failed for commitment `" + c.commitment_id + "`");
  }
  VerifiedCommitmentManifest verified;
  verified.commitment_id = c.commitment_id;
  verified.previous_commitment_id = c.previous_commitment_id;
  verified.state_root = c.state_root;
  verified.remote_head = c.remote_head;
  verified.signer_id = c.signer_id;
  verified.signature_scheme = "ed25519";
  verified.signer_public_key = *c.signer_public_key;
  verified.signature = *c.signature;
  verified.issued_at = c.issued_at;
  verified.verified_at = clock_->now();
  // Each comparison with `s` is skipped where `s` has no value, and a remote head of 0 counts as
  // none.
  if (s.remote_state_root && *s.remote_state_root != c.state_root) {
    failed("remote state root mismatch for commitment `" + c.commitment_id + "`: expected `" +
           *s.remote_state_root + "`, got `" + c.state_root + "`");
  }
  if (s.last_commitment_id && *s.last_commitment_id != c.commitment_id) {
    failed("remote commitment id mismatch: expected `" + *s.last_commitment_id + "`, got `" +
           c.commitment_id + "`");
  }
  if (s.remote_head != 0 && s.remote_head != c.remote_head) {
    failed("remote head mismatch for commitment `" + c.commitment_id + "`: expected " +
           dec(s.remote_head) + ", got " + dec(c.remote_head));
  }

  const CommitmentTrustPolicy& policy = config_.commitment_trust;
  const std::string prefix = "commitment manifest `" + c.commitment_id + "`";
  // A non-empty signer id allowlist must contain the manifest's signer id, whatever the signer
  // trust mode.
  if (!policy.trusted_signer_ids.empty() &&
      std::find(policy.trusted_signer_ids.begin(), policy.trusted_signer_ids.end(), c.signer_id) ==
          policy.trusted_signer_ids.end()) {
    throw SyncError::trust(prefix + " signer `" + c.signer_id +
                           "` is not in the trusted signer allowlist");
  }
  // Keys are compared after normalize_key, so "0xAB.." and "ab.." match.
  const std::string normalized = normalize_key(*c.signer_public_key);
  const bool trusted_key = std::any_of(
      policy.trusted_signer_public_keys.begin(), policy.trusted_signer_public_keys.end(),
      [&](const std::string& k) { return normalize_key(k) == normalized; });
  // A key in the pinned list passes in every mode, and under kPinnedKeys nothing else passes.
  // Under kTrustOnFirstUse, the first signer seen is pinned with its normalised key, a pinned
  // signer must keep that key, and once any pin exists an unknown signer is refused.
  // kAllowAnySigner accepts any key whose signature checked.
  switch (policy.signer_trust) {
    case SignerTrustMode::kPinnedKeys:
      if (trusted_key) break;
      if (policy.trusted_signer_public_keys.empty()) {
        throw SyncError::trust(
            prefix +
            " rejected: no commitment signer keys are pinned, and the default trust policy fails "
            "closed because the manifest supplies its own public key; pin the sequencer key with "
            "`SyncConfig::with_trusted_commitment_signer_public_key(..)`, or explicitly opt into "
            "`with_commitment_trust_on_first_use()` or `with_allow_any_commitment_signer()`");
      }
      throw SyncError::trust(prefix + " public key is not in the trusted key allowlist");
    case SignerTrustMode::kTrustOnFirstUse: {
      if (trusted_key) break;
      const auto pinned = tofu_signer_pins_.find(c.signer_id);
      if (pinned != tofu_signer_pins_.end()) {
        if (pinned->second == normalized) break;
        throw SyncError::trust(
            prefix + " signer `" + c.signer_id +
            "` presented a key that differs from the key pinned on first use; refusing signer key "
            "rotation \xE2\x80\x94 pin the new key explicitly with "
            "`SyncConfig::with_trusted_commitment_signer_public_key(..)` if the rotation is "
            "legitimate");
      }
      if (!tofu_signer_pins_.empty()) {
        throw SyncError::trust(prefix + " signer `" + c.signer_id +
                               "` is unknown and a first-use signer key is already pinned; pin "
                               "additional keys explicitly with "
                               "`SyncConfig::with_trusted_commitment_signer_public_key(..)`");
      }
      // The pin is added only after every other check has passed, and it reaches disk with the
      // next state write. refresh_remote_head removes it again if that write fails.
      tofu_signer_pins_.emplace(c.signer_id, normalized);
      break;
    }
    case SignerTrustMode::kAllowAnySigner:
      break;
  }
  return verified;
}

void SyncEngine::store_verified_manifest(VerifiedCommitmentManifest manifest) {
  // A manifest for a commitment already held is replaced and moved to the end as the newest; then
  // the oldest entries beyond the capacity are dropped.
  std::erase_if(manifests_, [&](const VerifiedCommitmentManifest& kept) {
    return kept.commitment_id == manifest.commitment_id;
  });
  manifests_.push_back(std::move(manifest));
  keep_newest(manifests_, retained_capacity());
}

// Linear scan that returns a copy of the first match.
std::optional<DeadLetter> SyncEngine::dead_letter_for_event(const base::Uuid& event_id) const {
  for (const DeadLetter& dead_letter : dead_letters_) {
    if (dead_letter.event.id == event_id) return dead_letter;
  }
  return std::nullopt;
}

// Removes the first dead letter with this id and writes the state file. If the write throws, the
// entry goes back at its old position and the error propagates.
DeadLetter SyncEngine::discard_dead_letter(const base::Uuid& event_id) {
  const auto found = std::find_if(dead_letters_.begin(), dead_letters_.end(),
                                  [&](const DeadLetter& d) { return d.event.id == event_id; });
  if (found == dead_letters_.end()) {
    throw SyncError::record_not_found("dead-letter event " + event_id.to_string());
  }
  const std::ptrdiff_t position = found - dead_letters_.begin();
  DeadLetter removed = std::move(*found);
  dead_letters_.erase(found);
  try {
    persist_state();
  } catch (...) {
    dead_letters_.insert(dead_letters_.begin() + position, std::move(removed));
    throw;
  }
  return removed;
}

std::vector<DeadLetter> SyncEngine::drain_dead_letters() {
  // The vector is cleared after the move so that the engine holds a known empty list. A failed
  // write puts every entry back.
  std::vector<DeadLetter> taken = std::move(dead_letters_);
  dead_letters_.clear();
  try {
    persist_state();
  } catch (...) {
    dead_letters_ = std::move(taken);
    throw;
  }
  return taken;
}

std::optional<PushConfirmation> SyncEngine::confirmation_for_event(
    const base::Uuid& event_id) const {
  for (const PushConfirmation& confirmation : confirmations_) {
    if (confirmation.event_id == event_id) return confirmation;
  }
  return std::nullopt;
}

// Works as drain_dead_letters does, for confirmations. Once drained, a confirmation no longer
// counts as an answer for drop_answered_events.
std::vector<PushConfirmation> SyncEngine::drain_confirmations() {
  std::vector<PushConfirmation> taken = std::move(confirmations_);
  confirmations_.clear();
  try {
    persist_state();
  } catch (...) {
    confirmations_ = std::move(taken);
    throw;
  }
  return taken;
}

}  // namespace veltrane::sync
