/*
 * Drives the engine's network operations and the dead-letter requeue. Pulls start from the
 * continuation cursor when one is set, otherwise from the state's remote cursor. The state file is
 * written after every page so a moved cursor survives an interruption. requeue_dead_letter moves
 * an event from the dead letters into the outbox, and undoes the move in memory when the state
 * file cannot be written.
 */
#include "sync/runtime.h"

#include <algorithm>
#include <string>
#include <utility>

namespace veltrane::sync {
namespace {

std::uint64_t pull_start(const SyncEngine& engine) {
  // A continuation cursor left by an unfinished pagination takes precedence over the remote
  // cursor.
  return engine.next_pull_cursor().value_or(engine.state().remote_cursor);
}

}  // namespace

PullResult pull_body(SyncEngine& engine, SyncTransport& transport) {
  PullResult result = engine.pull(transport, pull_start(engine));
  engine.set_next_pull_cursor(result.next_cursor);
  engine.persist_state();
  return result;
}

FullSyncResult full_sync_body(SyncEngine& engine, SyncTransport& transport,
                              std::uint64_t page_limit) {
  FullSyncResult result;
  result.push = engine.push(transport);
  PullResult page = engine.pull(transport, pull_start(engine));
  engine.set_next_pull_cursor(page.next_cursor);
  engine.persist_state();
  // The first page counts toward the limit. With page_limit 3 and has_more always true, pages 1 to
  // 3 are fetched and the check before a fourth throws.
  std::uint64_t pages = 1;
  result.pull.events = std::move(page.events);
  result.pull.remote_head = page.remote_head;
  result.pull.has_more = page.has_more;
  while (result.pull.has_more) {
    if (pages >= page_limit) throw SyncError::transport("pull pagination exceeded safety limit");
    if (!engine.next_pull_cursor()) {
      throw SyncError::transport(
          "pull pagination stalled: has_more=true but no continuation cursor");
    }
    page = engine.pull(transport, *engine.next_pull_cursor());
    engine.set_next_pull_cursor(page.next_cursor);
    engine.persist_state();
    // Events are appended in page order, and head and flag follow the latest page.
    std::move(page.events.begin(), page.events.end(), std::back_inserter(result.pull.events));
    result.pull.remote_head = page.remote_head;
    result.pull.has_more = page.has_more;
    ++pages;
  }
  // Cleared only after pagination ends. Any throw above leaves the cursor set, so the next pull
  // resumes from it.
  engine.set_next_pull_cursor(std::nullopt);
  engine.persist_state();
  return result;
}

std::uint64_t requeue_dead_letter(SyncEngine& engine, const base::Uuid& event_id) {
  std::vector<DeadLetter>& dead_letters = engine.mutable_dead_letters();
  const auto found = std::find_if(dead_letters.begin(), dead_letters.end(),
                                  [&](const DeadLetter& d) { return d.event.id == event_id; });
  if (found == dead_letters.end()) {
    throw SyncError::record_not_found("dead-letter event " + event_id.to_string());
  }
  // Kept so a failed state write can put the dead letter back at its old index.
  const std::ptrdiff_t position = found - dead_letters.begin();
  Outbox& outbox = engine.outbox();
  const auto& waiting = outbox.events();
  if (std::any_of(waiting.begin(), waiting.end(),
                  [&](const SyncEvent& e) { return e.id == event_id; })) {
    throw SyncError::duplicate_event_id(event_id.to_string());
  }
  // Appended before the dead letter is erased, so a throw from append leaves the dead letters
  // untouched.
  const std::uint64_t sequence = outbox.append(found->event);

  DeadLetter removed = std::move(dead_letters[static_cast<std::size_t>(position)]);
  dead_letters.erase(dead_letters.begin() + position);
  SyncState& state = engine.mutable_state();
  // The local head never moves backwards.
  state.local_head = std::max(state.local_head, sequence);
  state.pending_count = outbox.size();
  try {
    engine.persist_state();
    return sequence;
  } catch (const SyncError& snapshot_error) {
    // In-memory rollback: the dead letter returns to its index, and the event is removed from the
    // outbox after saving its contents.
    dead_letters.insert(dead_letters.begin() + position, std::move(removed));
    Outbox::Contents with_event = outbox.save();
    outbox.remove_ids({event_id});
    try {
      outbox.persist();
    } catch (const SyncError& outbox_error) {
      // The outbox file still holds the event: memory follows it.
      outbox.put_back(std::move(with_event));
      state.pending_count = outbox.size();
      throw SyncError::storage(
          std::string("requeue dead-letter rollback failed after snapshot error: snapshot=") +
          snapshot_error.what() + "; outbox=" + outbox_error.what());
    }
    state.pending_count = outbox.size();
    // Once the outbox file matches memory again, the original state-file error propagates.
    throw;
  }
}

std::shared_ptr<SyncRuntime> SyncRuntime::open(const SyncRuntimeConfig& config,
                                               SequencerHttpSettings settings) {
  // Validation runs first, so an invalid config fails before the transport or engine is built.
  config.validate();
  SequencerHttpTransport transport = SequencerHttpTransport::from_config(config, settings);
  std::unique_ptr<SyncEngine> engine = SyncEngine::open(config.engine);
  return std::shared_ptr<SyncRuntime>(new SyncRuntime(std::move(engine), std::move(transport)));
}

}  // namespace veltrane::sync
