/*
 * Binds the SyncRuntime Python class over a sync::SyncRuntime held by SyncRuntimeHandle. Every
 * engine call goes through local or network: both refuse a reentrant call from a signal handler on
 * the same thread, take the runtime's timed mutex, push a HeldHere frame onto the thread's chain
 * and run the work with run_held, turning PoisonedLock and SyncError into RuntimeFailure with a
 * per-method label. local first tries the lock while keeping the interpreter lock and gives the
 * interpreter lock up only to wait; network always gives it up for the whole exchange. Most
 * operations come twice, once returning Python records and once returning JSON text, and each
 * property reads its own fresh engine status.
 */
#include "python/api/sync_runtime.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/exit_fence.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/uuid.h"
#include "python/binding/classes.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/binding/interpreter_lock.h"
#include "python/binding/signal_watch.h"
#include "python/records/sync.h"
#include "python/values/readers.h"
#include "sync/event_hash.h"
#include "sync/record_write.h"

namespace veltrane::python {
namespace {

using sync::SequencerHttpTransport;
using sync::SyncEngine;

// What recording refuses beyond these depths could not be read back from the state file, where
// a dead letter's payload sits four levels down and the reader stops at 127.
constexpr std::size_t kPayloadMaxDepth = 123;
// One level more than a payload, since a host-written event carries its payload one level inside
// the event object; both limits fit the reader's stop at 127.
constexpr std::size_t kHostEventMaxDepth = kPayloadMaxDepth + 1;

// Poisoned-lock failures get the fixed "Lock error" prefix instead of the method's label, so every
// method reports them alike.
[[noreturn]] void raise_poisoned(const sync::PoisonedLock& e) {
  throw RuntimeFailure(std::string("Lock error: ") + e.what());
}

// Example: label "Failed to push sync events" with engine text "timeout" raises "Failed to push
// sync events: timeout".
[[noreturn]] void raise_labelled(std::string_view label, const sync::SyncError& e) {
  throw RuntimeFailure(std::string(label) + ": " + e.what());
}

// Short enough that a signal is handled within about a second; the lock's release wakes the
// wait at once whatever its length.
constexpr auto kRuntimeWaitSlice = std::chrono::milliseconds(100);

// The runtimes whose lock this thread holds, innermost first. A signal handler that runs while an
// exchange waits on the network (signal_watch.h) may call the same runtime: that call is refused,
// where waiting for the lock would wait for the thread itself.
struct HeldHere {
  // Construction links this frame in front of the thread's chain; the destructor restores the
  // previous head, so frames must end in reverse order, which their use as scoped locals ensures.
  explicit HeldHere(const sync::SyncRuntime& held) : runtime(&held), outer(t_innermost) {
    t_innermost = this;
  }
  ~HeldHere() { t_innermost = outer; }
  HeldHere(const HeldHere&) = delete;
  HeldHere& operator=(const HeldHere&) = delete;

  // Walks the whole chain, not only the innermost frame, so a handler that interrupts nested holds
  // on different runtimes still finds an outer hold of the one it calls.
  static bool holds(const sync::SyncRuntime& runtime) {
    for (const HeldHere* held = t_innermost; held != nullptr; held = held->outer) {
      if (held->runtime == &runtime) return true;
    }
    return false;
  }

  // Compared by address only and never dereferenced; the frame does not own the runtime.
  const sync::SyncRuntime* runtime;
  const HeldHere* outer;
  static thread_local const HeldHere* t_innermost;
};
// Each thread starts with an empty chain.
thread_local const HeldHere* HeldHere::t_innermost = nullptr;

// Joins a label and a message with ": ", the same shape raise_labelled gives engine errors.
std::string labelled(std::string_view label, std::string_view text) {
  return std::string(label) + ": " + std::string(text);
}

// Both local and network call this before any lock attempt, so a reentrant call fails at once with
// a RuntimeFailure instead of blocking on a lock its own thread holds.
void refuse_reentry(const sync::SyncRuntime& runtime, std::string_view label) {
  if (HeldHere::holds(runtime)) {
    throw RuntimeFailure(
        labelled(label, "the sync runtime is busy with the call this signal handler interrupted"));
  }
}

// The runtime's lock, waited for without the interpreter lock (a network call of another thread
// may hold it for as long as its request lasts). On the main thread a watched signal is handled
// within a slice of the wait; one whose handler raised ends it (signal_watch.h).
std::unique_lock<std::timed_mutex> lock_runtime(sync::SyncRuntime& runtime,
                                                std::string_view label) {
  // defer_lock leaves the mutex untaken; the loop below takes it.
  std::unique_lock<std::timed_mutex> lock(runtime.mutex(), std::defer_lock);
  // Each timed-out slice gives signal_interrupts_wait a turn, so a wait of 3 seconds makes about
  // 30 checks, and an interrupt throws while the lock is still not owned.
  while (!lock.try_lock_for(kRuntimeWaitSlice)) {
    if (signal_interrupts_wait()) {
      throw RuntimeFailure(labelled(label, "interrupted while waiting for the sync runtime"));
    }
  }
  // The owning lock moves out to the caller, which then holds the runtime until it is destroyed.
  return lock;
}

// Engine work of a local method. An idle lock is taken with the interpreter lock held; a busy
// one is waited for without it, and given back before the interpreter lock is taken again, so
// no thread ever waits for the interpreter lock while holding the runtime's lock.
template <class Work>
auto local(const SyncRuntimeHandle& handle, std::string_view label, Work&& work) {
  // The handle's runtime pointer is dereferenced directly for the life of the call.
  sync::SyncRuntime& runtime = *handle.runtime;
  try {
    // Checked first, because the try_to_lock below would fail and the slow path would then wait on
    // this thread's own hold.
    refuse_reentry(runtime, label);
    {
      // try_to_lock never blocks, so an idle runtime is used without releasing the interpreter
      // lock or watching signals.
      std::unique_lock<std::timed_mutex> lock(runtime.mutex(), std::try_to_lock);
      if (lock.owns_lock()) {
        HeldHere held(runtime);
        // The fast path runs the work with the interpreter lock still held and outside the exit
        // fence; the scope ends the lock right after.
        return runtime.run_held(work);
      }
    }
    // Signal watching starts before the interpreter lock is given up, so a signal during the wait
    // can be seen by signal_interrupts_wait.
    watch_signals();
    // Declared before the runtime's lock, so it is destroyed after it: the runtime's lock is given
    // back first and only then is the interpreter lock taken again.
    InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
    auto lock = lock_runtime(runtime, label);
    // Pushed after the lock is taken and popped before it is released, so the chain names only
    // runtimes this thread really holds.
    HeldHere held(runtime);
    // Inside the exit fence once the lock is held: a holder may park there for good.
    base::ExitFenced fenced;
    return runtime.run_held(work);
  } catch (const sync::PoisonedLock& e) {
    raise_poisoned(e);
  } catch (const sync::SyncError& e) {
    raise_labelled(label, e);
  }
}

// Engine work of a network method: the interpreter lock is given up for the whole exchange,
// the runtime's lock held throughout it, the work inside the exit fence (as in `local`). A
// signal's handler runs while the exchange waits, which goes on unless it raised: made again, a
// request the server may have taken already would be sent twice.
template <class Work>
auto network(const SyncRuntimeHandle& handle, std::string_view label, Work&& work) {
  // Same steps as the slow path of local, with no attempt to keep the interpreter lock, since the
  // exchange may last as long as the request.
  sync::SyncRuntime& runtime = *handle.runtime;
  try {
    refuse_reentry(runtime, label);
    // Watching starts while the interpreter lock is still held, before the release below.
    watch_signals();
    // Outlives the runtime's lock by declaration order, as in local, so the interpreter lock is
    // taken again only after the runtime is released.
    InterpreterUnlocked unlocked(InterpreterUnlocked::Stretch::kWaitsForOthers);
    auto lock = lock_runtime(runtime, label);
    HeldHere held(runtime);
    base::ExitFenced fenced;
    return runtime.run_held(work);
  } catch (const sync::PoisonedLock& e) {
    raise_poisoned(e);
  } catch (const sync::SyncError& e) {
    raise_labelled(label, e);
  }
}

// ---- Construction -------------------------------------------------------------------------------

SyncRuntimeHandle open_runtime(const sync::SyncRuntimeConfig& config) {
  // A host may give Python its first signal handler after importing the module.
  chain_signal_actions();
  // A failing open is reported with the label "Failed to initialize sync runtime", apart from
  // config errors.
  try {
    return SyncRuntimeHandle{sync::SyncRuntime::open(config)};
  } catch (const sync::SyncError& e) {
    raise_labelled("Failed to initialize sync runtime", e);
  }
}

// Reading the config and opening the runtime are labelled apart; raise_labelled never returns, so
// the optional always holds a value when it is dereferenced.
SyncRuntimeHandle construct(std::string config_json) {
  std::optional<sync::SyncRuntimeConfig> config;
  try {
    config = sync::SyncRuntimeConfig::from_json(config_json);
  } catch (const sync::SyncError& e) {
    raise_labelled("Failed to parse sync runtime config", e);
  }
  return open_runtime(*config);
}

// Same two steps as construct, with the config read from a file and errors labelled as loading
// failures.
SyncRuntimeHandle from_file(std::string path) {
  std::optional<sync::SyncRuntimeConfig> config;
  try {
    config = sync::SyncRuntimeConfig::from_file(path);
  } catch (const sync::SyncError& e) {
    raise_labelled("Failed to load sync runtime config", e);
  }
  return open_runtime(*config);
}

// An omitted prefix uses kDefaultEnvironmentPrefix; a given string, even an empty one, is used
// exactly as given.
SyncRuntimeHandle from_env(std::optional<std::string> prefix) {
  std::optional<sync::SyncRuntimeConfig> config;
  try {
    config = sync::SyncRuntimeConfig::from_env(prefix ? std::string_view(*prefix)
                                                      : sync::kDefaultEnvironmentPrefix);
  } catch (const sync::SyncError& e) {
    raise_labelled("Failed to load sync runtime config", e);
  }
  return open_runtime(*config);
}

// ---- Recording ----------------------------------------------------------------------------------

std::uint64_t append(const SyncRuntimeHandle& handle, sync::SyncEvent event) {
  // Runs through local; after appending, local_head is set to the returned sequence and
  // pending_count to the outbox size, both under the same lock hold, so a status read never sees
  // one updated without the other.
  return local(handle, "Failed to record sync event",
               [&](SyncEngine& engine, SequencerHttpTransport&) {
                 const std::uint64_t sequence = engine.outbox().append(std::move(event));
                 engine.mutable_state().local_head = sequence;
                 engine.mutable_state().pending_count = engine.outbox().size();
                 return sequence;
               });
}

std::uint64_t record(const SyncRuntimeHandle& handle, std::string event_type,
                     std::string entity_type, std::string entity_id, std::string payload_json,
                     std::optional<std::string> command_id,
                     std::optional<std::uint64_t> base_version,
                     std::optional<std::string> source_agent_id,
                     std::optional<std::uint32_t> agent_key_id,
                     std::optional<std::string> signature) {
  // The whole event is built before the runtime is touched, so a bad payload raises without taking
  // any lock.
  sync::SyncEvent event;
  try {
    // The depth limit makes a payload deeper than 123 levels a ParseError here, refused before it
    // is recorded.
    event.payload = base::json::parse(payload_json, base::json::ReadOptions{kPayloadMaxDepth});
    // Normalized before hashing, so the hash below is taken over the normalized value, not the
    // caller's text.
    event.payload.normalize();
  } catch (const base::json::ParseError& e) {
    // JSON errors become ArgumentError, not the RuntimeFailure that engine errors raise.
    throw ArgumentError(std::string("Invalid payload JSON: ") + e.what());
  }
  event.hash = sync::event_payload_hash_hex(event.payload);
  // Each call mints a new random ID and stamps the default clock's time, so recording the same
  // inputs twice gives two distinct events.
  event.id = base::Uuid::new_v4();
  event.timestamp = base::default_clock().now();
  event.event_type = std::move(event_type);
  event.entity_type = std::move(entity_type);
  event.entity_id = std::move(entity_id);
  event.signature = std::move(signature);
  event.command_id = std::move(command_id);
  event.base_version = base_version;
  event.source_agent_id = std::move(source_agent_id);
  event.agent_key_id = agent_key_id;
  return append(handle, std::move(event));
}

// Unlike record, the event is taken as written: its ID, hash and timestamp come from the JSON and
// nothing is computed here.
std::uint64_t record_event_json(const SyncRuntimeHandle& handle, std::string event_json) {
  sync::SyncEvent event;
  try {
    base::json::Reader reader(event_json, base::json::ReadOptions{kHostEventMaxDepth});
    event = sync::SyncEvent::read(reader);
    // finish runs inside the try, so a ParseError it raises also becomes an ArgumentError.
    reader.finish();
  } catch (const base::json::ParseError& e) {
    throw ArgumentError(std::string("Invalid sync event JSON: ") + e.what());
  }
  return append(handle, std::move(event));
}

// ---- Status -------------------------------------------------------------------------------------

constexpr std::string_view kStatusLabel = "Failed to read sync status";

// Every status property goes through here and takes the lock once, so reading two properties gives
// two separate snapshots that may disagree.
sync::EngineStatus engine_status(const SyncRuntimeHandle& handle, std::string_view label) {
  return local(handle, label,
               [](SyncEngine& engine, SequencerHttpTransport&) { return engine.status(); });
}

// The conversion to a Python record happens after local has returned and released the runtime.
SyncStatusRecord status(const SyncRuntimeHandle& handle) {
  return sync_status_to_py(engine_status(handle, kStatusLabel));
}

std::string status_json(const SyncRuntimeHandle& handle) {
  return sync::to_json(engine_status(handle, kStatusLabel));
}

// Each property passes its own label so a failure names the field being read.
bool initialized(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read initialization state").initialized;
}
bool caught_up(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read catch-up state").caught_up;
}
std::uint64_t local_head(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read local head").local_head;
}
std::uint64_t remote_head(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read remote head").remote_head;
}
std::uint64_t remote_cursor(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read remote cursor").remote_cursor;
}
std::optional<std::uint64_t> next_pull_cursor(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read next pull cursor").next_pull_cursor;
}
std::optional<std::string> remote_state_root(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read remote state root").remote_state_root;
}
std::optional<std::string> last_commitment_id(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read last commitment id").last_commitment_id;
}
std::optional<std::uint64_t> last_acknowledged_remote_sequence(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read last acknowledged remote sequence")
      .last_acknowledged_remote_sequence;
}
std::uint64_t lag(const SyncRuntimeHandle& h) {
  return engine_status(h, "Failed to read sync lag").lag;
}

// The engine is passed as const through std::as_const, so the counting callables can only read;
// the result is widened to a 64-bit count.
template <class Count>
std::uint64_t count(const SyncRuntimeHandle& handle, std::string_view label, Count&& count_of) {
  return local(handle, label, [&](SyncEngine& engine, SequencerHttpTransport&) {
    return static_cast<std::uint64_t>(count_of(std::as_const(engine)));
  });
}

std::uint64_t pending_count(const SyncRuntimeHandle& h) {
  return count(h, "Failed to count pending events",
               [](const SyncEngine& e) { return e.outbox().size(); });
}
// Read from the engine status, not from a container size as pending_count and buffered_count are.
std::uint64_t confirmation_count(const SyncRuntimeHandle& h) {
  return count(h, "Failed to count confirmations",
               [](const SyncEngine& e) { return e.status().retained_confirmations; });
}
std::uint64_t dead_letter_count(const SyncRuntimeHandle& h) {
  return count(h, "Failed to count dead letters",
               [](const SyncEngine& e) { return e.status().dead_letters; });
}
std::uint64_t buffered_count(const SyncRuntimeHandle& h) {
  return count(h, "Failed to count buffered events",
               [](const SyncEngine& e) { return e.buffer().size(); });
}

// ---- Network ------------------------------------------------------------------------------------

constexpr std::string_view kPushLabel = "Failed to push sync events";
constexpr std::string_view kPullLabel = "Failed to pull sync events";
constexpr std::string_view kFullSyncLabel = "Failed to perform full sync";
constexpr std::string_view kHeadLabel = "Failed to refresh remote head";

// Each network method is a thin body that picks the engine or free sync function for the exchange;
// the Python and JSON variants below share these bodies.
sync::PushResult push_body(const SyncRuntimeHandle& handle) {
  return network(handle, kPushLabel, [](SyncEngine& engine, SequencerHttpTransport& transport) {
    return engine.push(transport);
  });
}

// Uses the free sync::pull_body with the engine and transport, not a method of the engine.
sync::PullResult pull_body(const SyncRuntimeHandle& handle) {
  return network(handle, kPullLabel, [](SyncEngine& engine, SequencerHttpTransport& transport) {
    return sync::pull_body(engine, transport);
  });
}

sync::FullSyncResult full_sync_body(const SyncRuntimeHandle& handle) {
  return network(handle, kFullSyncLabel, [](SyncEngine& engine, SequencerHttpTransport& transport) {
    return sync::full_sync_body(engine, transport);
  });
}

sync::RemoteHeadResult head_body(const SyncRuntimeHandle& handle) {
  return network(handle, kHeadLabel, [](SyncEngine& engine, SequencerHttpTransport& transport) {
    return engine.refresh_remote_head(transport);
  });
}

// The conversion runs after network has returned, outside the runtime's lock.
SyncPushResultRecord push(const SyncRuntimeHandle& handle) {
  return sync_push_result_to_py(push_body(handle));
}

// Shared by pull and full_sync so both build a pull record the same way.
SyncPullResultRecord pull_events_to_py(const std::vector<sync::SyncEvent>& events,
                                       std::uint64_t remote_head, bool has_more) {
  return SyncPullResultRecord{sync_events_to_py_list(events), remote_head, has_more};
}

SyncPullResultRecord pull(const SyncRuntimeHandle& handle) {
  const sync::PullResult result = pull_body(handle);
  return pull_events_to_py(result.events, result.remote_head, result.has_more);
}

SyncFullSyncResultRecord full_sync(const SyncRuntimeHandle& handle) {
  const sync::FullSyncResult result = full_sync_body(handle);
  return SyncFullSyncResultRecord{
      sync_push_result_to_py(result.push),
      pull_events_to_py(result.pull.events, result.pull.remote_head, result.pull.has_more)};
}

SyncRemoteHeadRecord refresh_remote_head(const SyncRuntimeHandle& handle) {
  sync::RemoteHeadResult head = head_body(handle);
  return SyncRemoteHeadRecord{head.remote_head, std::move(head.state_root),
                              std::move(head.last_commitment_id)};
}

// The work returns nothing and the method returns True whenever network returns; a failed probe
// surfaces as an exception, so False is never returned.
bool healthcheck(const SyncRuntimeHandle& handle) {
  network(handle, "Healthcheck failed",
          [](SyncEngine&, SequencerHttpTransport& transport) { transport.healthcheck(); });
  return true;
}

// accepted and remote_head are always written; the acknowledgements and rejections keys are left
// out entirely when their lists are empty.
void write_push_document(base::json::Writer& w, const sync::PushResult& result) {
  w.begin_object();
  sync::write_unsigned_member(w, "accepted", result.accepted);
  sync::write_unsigned_member(w, "remote_head", result.remote_head);
  if (!result.acknowledgements.empty()) {
    w.key("acknowledgements");
    w.begin_array();
    for (const sync::PushAcknowledgement& ack : result.acknowledgements) {
      w.begin_object();
      sync::write_uuid_member(w, "event_id", ack.event_id);
      sync::write_unsigned_member(w, "remote_sequence", ack.remote_sequence);
      sync::write_present_string_member(w, "receipt", ack.receipt);
      w.end_object();
    }
    w.end_array();
  }
  if (!result.rejections.empty()) {
    w.key("rejections");
    w.begin_array();
    for (const sync::PushRejection& rejection : result.rejections) {
      sync::write_push_rejection_json(w, rejection);
    }
    w.end_array();
  }
  w.end_object();
}

// events, remote_head and has_more are written every time, in that order.
void write_pull_document(base::json::Writer& w, const std::vector<sync::SyncEvent>& events,
                         std::uint64_t remote_head, bool has_more) {
  w.begin_object();
  w.key("events");
  sync::write_sync_event_list_json(w, events);
  sync::write_unsigned_member(w, "remote_head", remote_head);
  sync::write_bool_member(w, "has_more", has_more);
  w.end_object();
}

// The writer appends into out, which holds the finished text once write has returned; the reserve
// only sizes the first allocation.
template <class Write>
std::string document(Write&& write) {
  std::string out;
  out.reserve(128);
  base::json::Writer writer(out);
  write(writer);
  return out;
}

std::string push_json(const SyncRuntimeHandle& handle) {
  const sync::PushResult result = push_body(handle);
  return document([&](base::json::Writer& w) { write_push_document(w, result); });
}

std::string pull_json(const SyncRuntimeHandle& handle) {
  const sync::PullResult result = pull_body(handle);
  return document([&](base::json::Writer& w) {
    write_pull_document(w, result.events, result.remote_head, result.has_more);
  });
}

// The combined document is written in member order, parsed back with no depth limit (size_t(-1))
// so the writer's own output is never refused, then written again with keys in normalized order.
std::string full_sync_json(const SyncRuntimeHandle& handle) {
  const sync::FullSyncResult result = full_sync_body(handle);
  // Written in the usual member order, then every object re-ordered by key.
  const std::string text = document([&](base::json::Writer& w) {
    w.begin_object();
    w.key("push");
    write_push_document(w, result.push);
    w.key("pull");
    write_pull_document(w, result.pull.events, result.pull.remote_head, result.pull.has_more);
    w.end_object();
  });
  const base::json::Value tree =
      base::json::parse(text, base::json::ReadOptions{static_cast<std::size_t>(-1)});
  return document([&](base::json::Writer& w) { w.value(tree, base::json::KeyOrder::kNormalized); });
}

// Built after the lock is released, from the result head_body returned.
std::string refresh_remote_head_json(const SyncRuntimeHandle& handle) {
  const sync::RemoteHeadResult head = head_body(handle);
  return document([&](base::json::Writer& w) {
    w.begin_object();
    sync::write_unsigned_member(w, "remote_head", head.remote_head);
    sync::write_present_string_member(w, "state_root", head.state_root);
    sync::write_present_string_member(w, "last_commitment_id", head.last_commitment_id);
    // The commitment_manifest key appears only when the engine returned a manifest.
    if (head.commitment_manifest) {
      const sync::CommitmentManifest& m = *head.commitment_manifest;
      w.key("commitment_manifest");
      w.begin_object();
      sync::write_string_member(w, "commitment_id", m.commitment_id);
      sync::write_present_string_member(w, "previous_commitment_id", m.previous_commitment_id);
      sync::write_string_member(w, "state_root", m.state_root);
      sync::write_unsigned_member(w, "remote_head", m.remote_head);
      sync::write_string_member(w, "signer_id", m.signer_id);
      sync::write_string_member(w, "signature_scheme", m.signature_scheme);
      sync::write_present_string_member(w, "signer_public_key", m.signer_public_key);
      sync::write_present_string_member(w, "signature", m.signature);
      sync::write_timestamp_member(w, "issued_at", m.issued_at);
      w.end_object();
    }
    w.end_object();
  });
}

// ---- Dead letters, confirmations and the buffer ------------------------------------------------

constexpr std::string_view kDrainConfirmationsLabel = "Failed to drain confirmations";
constexpr std::string_view kDiscardLabel = "Failed to discard dead letter";
constexpr std::string_view kDrainDeadLettersLabel = "Failed to drain dead letters";
constexpr std::string_view kRequeueLabel = "Failed to requeue dead letter";
constexpr std::string_view kConfirmationsLabel = "Failed to list confirmations";
constexpr std::string_view kConfirmationLabel = "Failed to look up confirmation";
constexpr std::string_view kDeadLettersLabel = "Failed to list dead letters";
constexpr std::string_view kDeadLetterLabel = "Failed to look up dead letter";
constexpr std::string_view kBufferedLabel = "Failed to list buffered events";
constexpr std::string_view kDrainBufferLabel = "Failed to drain buffered events";

// Relies on a sync::to_json overload for each record type used.
template <class Record>
std::string record_json(const Record& record) {
  return sync::to_json(record);
}

template <class Record>
std::string optional_record_json(const std::optional<Record>& record) {
  // An absent record becomes the JSON literal null.
  return record ? sync::to_json(*record) : std::string("null");
}

// The engine's answer to `work`, as JSON text written while the lock is still held.
template <class Work>
std::string local_json(const SyncRuntimeHandle& handle, std::string_view label, Work&& work) {
  // The work's callable receives only the engine; the transport is not passed on.
  return local(handle, label, [&](SyncEngine& engine, SequencerHttpTransport&) {
    return record_json(work(engine));
  });
}

std::vector<SyncConfirmationRecord> confirmations(const SyncRuntimeHandle& handle) {
  return local(handle, kConfirmationsLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return sync_confirmations_to_py_list(e.confirmations());
  });
}

std::optional<SyncConfirmationRecord> confirmation_for_event(const SyncRuntimeHandle& handle,
                                                             std::string event_id) {
  // The ID is parsed before local is entered, so a malformed ID raises without touching the
  // runtime.
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(
      handle, kConfirmationLabel,
      [&](SyncEngine& e, SequencerHttpTransport&) -> std::optional<SyncConfirmationRecord> {
        if (auto found = e.confirmation_for_event(id)) {
          return sync_confirmation_to_py(*found);
        }
        return std::nullopt;
      });
}

// Draining removes the confirmations from the engine while returning them, within one lock hold,
// so a concurrent list cannot see them half-taken.
std::vector<SyncConfirmationRecord> drain_confirmations(const SyncRuntimeHandle& handle) {
  return local(handle, kDrainConfirmationsLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return sync_confirmations_to_py_list(e.drain_confirmations());
  });
}

std::vector<SyncDeadLetterRecord> dead_letters(const SyncRuntimeHandle& handle) {
  return local(handle, kDeadLettersLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return dead_letters_to_py_list(e.dead_letters());
  });
}

std::optional<SyncDeadLetterRecord> dead_letter_for_event(const SyncRuntimeHandle& handle,
                                                          std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(handle, kDeadLetterLabel,
               [&](SyncEngine& e, SequencerHttpTransport&) -> std::optional<SyncDeadLetterRecord> {
                 if (auto found = e.dead_letter_for_event(id)) return dead_letter_to_py(*found);
                 return std::nullopt;
               });
}

// Returns the record that was removed.
SyncDeadLetterRecord discard_dead_letter(const SyncRuntimeHandle& handle, std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(handle, kDiscardLabel, [&](SyncEngine& e, SequencerHttpTransport&) {
    return dead_letter_to_py(e.discard_dead_letter(id));
  });
}

std::vector<SyncDeadLetterRecord> drain_dead_letters(const SyncRuntimeHandle& handle) {
  return local(handle, kDrainDeadLettersLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return dead_letters_to_py_list(e.drain_dead_letters());
  });
}

std::vector<SyncEventRecord> buffered_events(const SyncRuntimeHandle& handle) {
  return local(handle, kBufferedLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return sync_events_to_py_list(e.buffered_events());
  });
}

// Like the other drains, empties the buffer and returns what it held in one lock hold.
std::vector<SyncEventRecord> drain_buffer(const SyncRuntimeHandle& handle) {
  return local(handle, kDrainBufferLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    return sync_events_to_py_list(e.drain_buffer());
  });
}

std::string confirmations_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kConfirmationsLabel, [](SyncEngine& e) { return e.confirmations(); });
}

// Serialized inside the lock; an unknown event gives the text null instead of None.
std::string confirmation_for_event_json(const SyncRuntimeHandle& handle, std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(handle, kConfirmationLabel, [&](SyncEngine& e, SequencerHttpTransport&) {
    return optional_record_json(e.confirmation_for_event(id));
  });
}

std::string drain_confirmations_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kDrainConfirmationsLabel,
                    [](SyncEngine& e) { return e.drain_confirmations(); });
}

std::string dead_letters_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kDeadLettersLabel, [](SyncEngine& e) { return e.dead_letters(); });
}

std::string dead_letter_for_event_json(const SyncRuntimeHandle& handle, std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(handle, kDeadLetterLabel, [&](SyncEngine& e, SequencerHttpTransport&) {
    return optional_record_json(e.dead_letter_for_event(id));
  });
}

// The count returned by sync::requeue_dead_letter is passed to Python unchanged.
std::uint64_t requeue_dead_letter(const SyncRuntimeHandle& handle, std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local(handle, kRequeueLabel, [&](SyncEngine& e, SequencerHttpTransport&) {
    return sync::requeue_dead_letter(e, id);
  });
}

std::string discard_dead_letter_json(const SyncRuntimeHandle& handle, std::string event_id) {
  const base::Uuid id = parse_uuid_arg(event_id, "event_id");
  return local_json(handle, kDiscardLabel,
                    [&](SyncEngine& e) { return e.discard_dead_letter(id); });
}

std::string drain_dead_letters_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kDrainDeadLettersLabel,
                    [](SyncEngine& e) { return e.drain_dead_letters(); });
}

std::string buffered_events_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kBufferedLabel, [](SyncEngine& e) { return e.buffered_events(); });
}

std::string drain_buffer_json(const SyncRuntimeHandle& handle) {
  return local_json(handle, kDrainBufferLabel, [](SyncEngine& e) { return e.drain_buffer(); });
}

// ---- Snapshots ----------------------------------------------------------------------------------

constexpr std::string_view kSnapshotLabel = "Failed to take sync snapshot";

// One lock hold covers the status and all three lists, so they agree with each other, unlike
// separate calls to status, confirmations, dead_letters and buffered_events.
SyncSnapshotRecord snapshot(const SyncRuntimeHandle& handle) {
  return local(handle, kSnapshotLabel, [](SyncEngine& e, SequencerHttpTransport&) {
    const sync::EngineSnapshotReport report = e.snapshot_report();
    return SyncSnapshotRecord{sync_status_to_py(report.status),
                              sync_confirmations_to_py_list(report.confirmations),
                              dead_letters_to_py_list(report.dead_letters),
                              sync_events_to_py_list(report.buffered_events)};
  });
}

// The report is taken under the lock and serialized after it is released; pretty selects the
// indented layout, otherwise compact.
std::string snapshot_json(const SyncRuntimeHandle& handle, bool pretty) {
  const sync::EngineSnapshotReport report =
      local(handle, kSnapshotLabel,
            [](SyncEngine& e, SequencerHttpTransport&) { return e.snapshot_report(); });
  return sync::to_json(report,
                       pretty ? base::json::Layout::kIndented : base::json::Layout::kCompact);
}

// ---- The class ----------------------------------------------------------------------------------

constexpr MethodDef kMethods[] = {
    static_method<SyncRuntimeHandle, &from_file,
                  "from_file(path)\n--\n\nCreate a sync runtime from a JSON config file.">(),
    static_method<SyncRuntimeHandle, &from_env,
                  "from_env(prefix=None)\n--\n\nCreate a sync runtime from environment "
                  "variables.\n\nUses `VELTRANE_SYNC_` by default, or a custom prefix when "
                  "provided.">(),
    unlocked_method<&record,
                    "record($self, event_type, entity_type, entity_id, payload_json, "
                    "command_id=None, base_version=None, source_agent_id=None, "
                    "agent_key_id=None, signature=None)\n--\n\nRecord a new local event from "
                    "basic Python-friendly inputs.">(),
    unlocked_method<&record_event_json,
                    "record_event_json($self, event_json)\n--\n\nRecord a full JSON-serialized "
                    "`SyncEvent`.">(),
    unlocked_method<&status, "status($self)\n--\n\n">(),
    unlocked_method<&status_json,
                    "status_json($self)\n--\n\nSerialize the current sync status as JSON.">(),
    unlocked_method<&push, "push($self)\n--\n\n">(),
    unlocked_method<&pull, "pull($self)\n--\n\n">(),
    unlocked_method<&full_sync, "full_sync($self)\n--\n\n">(),
    unlocked_method<&refresh_remote_head, "refresh_remote_head($self)\n--\n\n">(),
    unlocked_method<&healthcheck,
                    "healthcheck($self)\n--\n\nProbe the remote sequencer health endpoint.">(),
    unlocked_method<&refresh_remote_head_json,
                    "refresh_remote_head_json($self)\n--\n\nRefresh the known remote head and "
                    "serialize it as JSON.">(),
    unlocked_method<&push_json,
                    "push_json($self)\n--\n\nPush pending local events and serialize the result "
                    "as JSON.">(),
    unlocked_method<&pull_json,
                    "pull_json($self)\n--\n\nPull remote events and serialize the result as "
                    "JSON.">(),
    unlocked_method<&full_sync_json,
                    "full_sync_json($self)\n--\n\nPerform a push followed by a pull and "
                    "serialize the combined result as JSON.">(),
    unlocked_method<&confirmations, "confirmations($self)\n--\n\n">(),
    unlocked_method<&confirmation_for_event, "confirmation_for_event($self, event_id)\n--\n\n">(),
    unlocked_method<&drain_confirmations, "drain_confirmations($self)\n--\n\n">(),
    unlocked_method<&dead_letters, "dead_letters($self)\n--\n\n">(),
    unlocked_method<&dead_letter_for_event, "dead_letter_for_event($self, event_id)\n--\n\n">(),
    unlocked_method<&discard_dead_letter, "discard_dead_letter($self, event_id)\n--\n\n">(),
    unlocked_method<&drain_dead_letters, "drain_dead_letters($self)\n--\n\n">(),
    unlocked_method<&buffered_events, "buffered_events($self)\n--\n\n">(),
    unlocked_method<&drain_buffer, "drain_buffer($self)\n--\n\n">(),
    unlocked_method<&confirmations_json,
                    "confirmations_json($self)\n--\n\nSerialize retained confirmations as JSON.">(),
    unlocked_method<&confirmation_for_event_json,
                    "confirmation_for_event_json($self, event_id)\n--\n\nSerialize a retained "
                    "confirmation for one event id as JSON.">(),
    unlocked_method<&drain_confirmations_json,
                    "drain_confirmations_json($self)\n--\n\nDrain retained confirmations and "
                    "serialize them as JSON.">(),
    unlocked_method<&dead_letters_json,
                    "dead_letters_json($self)\n--\n\nSerialize retained dead letters as JSON.">(),
    unlocked_method<&dead_letter_for_event_json,
                    "dead_letter_for_event_json($self, event_id)\n--\n\nSerialize a retained "
                    "dead letter for one event id as JSON.">(),
    unlocked_method<&requeue_dead_letter,
                    "requeue_dead_letter($self, event_id)\n--\n\nRequeue a dead-lettered event "
                    "back into the local outbox.">(),
    unlocked_method<&discard_dead_letter_json,
                    "discard_dead_letter_json($self, event_id)\n--\n\nDiscard a dead-lettered "
                    "event and serialize the removed record as JSON.">(),
    unlocked_method<&drain_dead_letters_json,
                    "drain_dead_letters_json($self)\n--\n\nDrain retained dead letters and "
                    "serialize them as JSON.">(),
    unlocked_method<&buffered_events_json,
                    "buffered_events_json($self)\n--\n\nSerialize buffered pulled events as "
                    "JSON.">(),
    unlocked_method<&drain_buffer_json,
                    "drain_buffer_json($self)\n--\n\nDrain buffered pulled events and serialize "
                    "them as JSON.">(),
    unlocked_method<&snapshot, "snapshot($self)\n--\n\n">(),
    unlocked_method<&snapshot_json,
                    "snapshot_json($self, pretty=False)\n--\n\nSerialize the full runtime "
                    "snapshot as JSON.">(),
    computed_property<&initialized>("initialized", "Whether the runtime is initialized."),
    computed_property<&caught_up>(
        "caught_up",
        "Whether the runtime has no pending events and has observed the known remote head."),
    computed_property<&local_head>("local_head", "Current local outbox head sequence."),
    computed_property<&remote_head>("remote_head", "Current known remote head sequence."),
    computed_property<&remote_cursor>("remote_cursor", "Current observed canonical remote cursor."),
    computed_property<&next_pull_cursor>("next_pull_cursor",
                                         "Current next-pull continuation cursor, if present."),
    computed_property<&remote_state_root>("remote_state_root",
                                          "Current known remote state root, if present."),
    computed_property<&last_commitment_id>("last_commitment_id",
                                           "Current known remote commitment id, if present."),
    computed_property<&last_acknowledged_remote_sequence>(
        "last_acknowledged_remote_sequence",
        "Latest canonical remote sequence acknowledged for a local push, if present."),
    computed_property<&lag>(
        "lag", "Canonical lag between the known remote head and the local pull cursor."),
    computed_property<&pending_count>("pending_count", "Number of pending local events."),
    computed_property<&confirmation_count>("confirmation_count",
                                           "Number of retained confirmations."),
    computed_property<&dead_letter_count>("dead_letter_count", "Number of retained dead letters."),
    computed_property<&buffered_count>("buffered_count", "Number of buffered pulled events."),
};

}  // namespace

// construct backs SyncRuntime(config_json); from_file and from_env in the table are static
// alternatives that return the same handle type.
constinit ClassDef SyncRuntimeHandle::py_class =
    constructed_class<SyncRuntimeHandle, &construct,
                      "SyncRuntime(config_json)\n--\n\nSync runtime for pushing local events to a "
                      "remote sequencer and pulling\ncanonical remote events back into the local "
                      "buffer.\n\nConstruct from a serialized `SyncRuntimeConfig` JSON document, "
                      "or use\n`from_file` / `from_env` for file and environment-backed config "
                      "loading.">({}, kMethods);

// For a non-instance a Python error is set and false returned; otherwise the work throws inside
// the runtime's lock, and both std::logic_error and PoisonedLock are swallowed, so the call
// returns true whether or not the runtime was already poisoned.
bool poison_sync_runtime_for_tests(PyObject* object) {
  if (!is_instance<SyncRuntimeHandle>(object)) {
    set_not_instance_error(object, "SyncRuntime");
    return false;
  }
  const SyncRuntimeHandle& handle = instance_of<SyncRuntimeHandle>(object)->value;
  try {
    // Calls run rather than run_held, and this function takes no lock of its own first.
    handle.runtime->run([](SyncEngine&, SequencerHttpTransport&) -> int {
      throw std::logic_error("failure inside the runtime's lock");
    });
  } catch (const std::logic_error&) {
  } catch (const sync::PoisonedLock&) {
  }
  return true;
}

}  // namespace veltrane::python
