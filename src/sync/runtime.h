// The sync runtime: one engine and one sequencer transport behind one lock, and the operations
// a host drives them with. The lock is poisoned when anything but a SyncError escapes work done
// under it; a poisoned runtime refuses all further work.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/sequencer_http.h"
#include "sync/sync_error.h"
#include "sync/transport.h"

namespace veltrane::sync {

// Thrown by every operation of a runtime whose lock is poisoned.
class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error("poisoned lock: another task failed inside") {}
};

// The pull summary of a full sync: the events of every page fetched, in order, and the last
// page's head and flag.
struct FullSyncResult {
  PushResult push;
  PulledEvents pull;
};

// Full syncs stop with a transport error rather than follow a sequencer that never ends.
inline constexpr std::uint64_t kFullSyncPageLimit = 10000;

// The bodies of the network operations. Each throws SyncError; what stays changed on failure is
// said at the body.
//
// One page from the continuation cursor (or the remote cursor), then the cursor moved and the
// state file written; a failed write leaves the pulled events in the buffer.
PullResult pull_body(SyncEngine& engine, SyncTransport& transport);
// One push, then pages until the sequencer reports no more; the cursor is cleared at the end.
FullSyncResult full_sync_body(SyncEngine& engine, SyncTransport& transport,
                              std::uint64_t page_limit = kFullSyncPageLimit);
// Moves a dead letter back to the back of the outbox under a new local sequence. When the state
// file cannot be written the dead letter goes back to its place and the event is taken out of
// the outbox again (its sequence stays used).
std::uint64_t requeue_dead_letter(SyncEngine& engine, const base::Uuid& event_id);

class SyncRuntime {
 public:
  // Normalises the sequencer URL, builds the transport and opens the engine. Throws SyncError.
  static std::shared_ptr<SyncRuntime> open(const SyncRuntimeConfig& config,
                                           SequencerHttpSettings settings = {});

  // Timed, so that a caller may wait for it in slices (a signal may end its wait).
  std::timed_mutex& mutex() { return mutex_; }

  // Runs `work(engine, transport)` for a caller that holds mutex(). Throws PoisonedLock when an
  // earlier holder failed inside; poisons the lock when `work` throws anything but SyncError.
  // A SyncError leaves with the credentials redacted from its texts.
  template <class Work>
  auto run_held(Work&& work)
      -> decltype(work(std::declval<SyncEngine&>(), std::declval<SequencerHttpTransport&>())) {
    if (poisoned_) throw PoisonedLock();
    try {
      return work(*engine_, transport_);
    } catch (const SyncError& e) {
      throw transport_.redact(e);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // Takes the lock, then as run_held.
  template <class Work>
  auto run(Work&& work) {
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return run_held(std::forward<Work>(work));
  }

 private:
  SyncRuntime(std::unique_ptr<SyncEngine> engine, SequencerHttpTransport transport)
      : engine_(std::move(engine)), transport_(std::move(transport)) {}

  std::timed_mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::unique_ptr<SyncEngine> engine_;
  SequencerHttpTransport transport_;
};

}  // namespace veltrane::sync
