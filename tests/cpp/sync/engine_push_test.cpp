/*
 * Tests the sync engine's outbox and push path against a scripted transport, with outbox and state
 * files in scratch directories. Helpers build engines preloaded with numbered events. FileEngine
 * makes writes fail by putting a directory with content where a temporary file would go
 * ("outbox.tmp" for the outbox file, "outbox.state.tmp" for the state file). The tests check that
 * push answers are checked before anything changes, and that acknowledged, final-rejected and
 * retryable events become confirmations, dead letters or stay pending. They also check that the
 * state file is written before the outbox file and that reopening keeps only what reached the
 * disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "engine_fixtures.h"
#include "sync/engine.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using testing::config;
using testing::event;
using testing::id;
using testing::read_file;
using testing::ScratchDir;
using testing::ScriptedTransport;
using testing::sync_error_text;

// Keeps the ids in order, so a test can compare the contents of an outbox with one vector
// comparison.
std::vector<base::Uuid> ids_of(const std::vector<SyncEvent>& events) {
  std::vector<base::Uuid> out;
  for (const SyncEvent& e : events) out.push_back(e.id);
  return out;
}

// Appends event(1) through event(events) in that order, so in a fresh engine their outbox
// sequences are 1, 2, 3 and so on, matching the ids. With events = 0 the engine starts empty.
std::unique_ptr<SyncEngine> engine_with(std::uint8_t events, SyncConfig c = config()) {
  auto engine = SyncEngine::open(std::move(c));
  for (std::uint8_t n = 1; n <= events; ++n) engine->outbox().append(event(n));
  return engine;
}

// The outbox numbers events itself and ignores the 99 already set on the event. A failed append
// does not use up a number, so the next append after the failed one gets 2.
TEST(SyncOutbox, NumbersEventsAndGivesAFailedNumberBack) {
  ScratchDir dir;
  SyncConfig c = config();
  c.outbox_path = dir.path("outbox.json");
  auto engine = SyncEngine::open(c);
  SyncEvent numbered = event(1);
  numbered.sequence = 99;
  EXPECT_EQ(engine->outbox().append(numbered), 1u);
  EXPECT_EQ(engine->outbox().events().back().sequence, 1u);
  // A directory with content at the temporary outbox path makes the snapshot write fail, so the
  // append throws.
  std::filesystem::create_directories(dir.path("outbox.tmp/x"));
  EXPECT_THROW(engine->outbox().append(event(2)), SyncError);
  std::filesystem::remove_all(dir.path("outbox.tmp"));
  EXPECT_EQ(engine->outbox().append(event(1)), 2u);  // same id twice is fine
  // Two successful appends and one failed one leave two events: the failed append added nothing.
  EXPECT_EQ(engine->outbox().size(), 2u);
}

// With capacity 1 and the outbox already full, the remote event still fails as kInvalidEvent, so
// the kind of the event is checked before fullness.
TEST(SyncOutbox, RefusesRemoteEventsBeforeFullnessAndNeverReusesASequence) {
  SyncConfig c = config();
  c.outbox_capacity = 1;
  auto engine = engine_with(1, c);
  EXPECT_EQ(sync_error_text([&] { engine->outbox().append(testing::remote_event(2, 5)); },
                            SyncErrorKind::kInvalidEvent),
            "invalid event: canonical remote events cannot be appended to the local outbox");
  EXPECT_EQ(sync_error_text([&] { engine->outbox().append(event(2)); }, SyncErrorKind::kOutboxFull),
            "outbox full: capacity 1, current 1");

  Outbox outbox(5, std::nullopt, "");
  // Restores an empty outbox whose next sequence is the uint64 maximum. Append refuses that number
  // instead of wrapping, reports the head one below it, and adds nothing.
  outbox.restore({}, 18446744073709551615u);
  EXPECT_EQ(sync_error_text([&] { outbox.append(event(1)); }, SyncErrorKind::kSequenceOutOfRange),
            "sequence 18446744073709551615 is out of range (head: 18446744073709551614)");
  EXPECT_EQ(outbox.size(), 0u);
}

// With nothing pending, push returns the stored remote_head of 12 without calling the transport
// and leaves last_push unset.
TEST(SyncPush, EmptyOutboxReturnsTheStoredHeadWithoutAsking) {
  auto engine = engine_with(0);
  engine->mutable_state().remote_head = 12;
  ScriptedTransport transport;
  const PushResult result = engine->push(transport);
  EXPECT_EQ(result.remote_head, 12u);
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_FALSE(engine->state().last_push);
}

// Each case answers a push of two events with a PushResult of {accepted, remote_head,
// acknowledgements, rejections} that breaks one consistency rule. The expected text names the
// check that refused it.
TEST(SyncPush, InconsistentAnswersAreRefusedAndChangeNothing) {
  struct Case {
    PushResult answer;
    std::string text;
  };
  // Acknowledgement for id(n) at remote sequence seq, without a receipt.
  const auto ack = [](std::uint8_t n, std::uint64_t seq) {
    return PushAcknowledgement{id(n), seq, std::nullopt};
  };
  const auto rej = [](std::uint8_t n) { return PushRejection{id(n), {}, {}, {}}; };
  // Worked cases: 2 accepted plus 1 rejected makes 3 outcomes for 2 sent events; id(9) was never
  // sent; with accepted=1 and no per-event acknowledgements, rejecting id(1) hits the accepted
  // prefix; an acknowledgement at 5 is above a remote head of 4.
  const Case cases[] = {
      {{3, 10, {}, {}}, "push acknowledged more events than were sent (sent=2, accepted=3)"},
      {{2, 10, {}, {rej(1)}},
       "push reported more terminal outcomes than were sent (sent=2, accepted=2, rejected=1)"},
      {{1, 10, {ack(1, 1), ack(2, 2)}, {}},
       "push acknowledgements did not match accepted count (accepted=1, acknowledgements=2)"},
      {{1, 10, {ack(9, 0)}, {}}, "push acknowledgement contained remote_sequence=0"},
      {{1, 10, {ack(9, 1)}, {}}, "push acknowledgement did not match a sent local event"},
      {{2, 10, {ack(1, 1), ack(1, 2)}, {}}, "push acknowledgement contained duplicate event ids"},
      {{0, 10, {}, {rej(9)}}, "push rejection did not match a sent local event"},
      {{1, 10, {ack(1, 1)}, {rej(1)}},
       "push result contained duplicate event ids across acknowledgements/rejections"},
      {{0, 10, {}, {rej(2), rej(2)}},
       "push result contained duplicate event ids across acknowledgements/rejections"},
      {{1, 10, {}, {rej(1)}},
       "push rejection overlapped the accepted prefix without per-event acknowledgements"},
      {{1, 4, {ack(1, 5)}, {}},
       "push acknowledgement head exceeded remote head (ack_head=5, remote_head=4)"},
  };
  // Each case gets a fresh engine. Both events, no confirmations and an unset last_push afterwards
  // show that the answer is refused before any state changes.
  for (const Case& c : cases) {
    auto engine = engine_with(2);
    ScriptedTransport transport;
    transport.answer(c.answer);
    EXPECT_EQ(sync_error_text([&] { engine->push(transport); }, SyncErrorKind::kTransport),
              "transport error: " + c.text);
    EXPECT_EQ(engine->outbox().size(), 2u);
    EXPECT_TRUE(engine->confirmations().empty());
    EXPECT_FALSE(engine->state().last_push);
  }
}

// Four events get two acknowledgements, one final rejection and one retryable rejection. Each kind
// of answer ends in a different place: confirmation, dead letter, or still in the outbox.
TEST(SyncPush, AnswersBecomeConfirmationsDeadLettersOrStayPending) {
  auto engine = engine_with(4);
  engine->mutable_state().remote_head = 50;
  ScriptedTransport transport;
  // The second event is rejected for good, the third may be retried.
  transport.answer(PushResult{2,
                              20,
                              {{id(1), 11, "r1"}, {id(4), 12, std::nullopt}},
                              {{id(2), "bad", "no", false}, {id(3), "busy", {}, true}}});
  const PushResult result = engine->push(transport);
  EXPECT_EQ(result.accepted, 2u);
  // Only the retryable id(3) stays to be sent again.
  EXPECT_EQ(ids_of(engine->outbox().events()), std::vector<base::Uuid>{id(3)});
  ASSERT_EQ(engine->confirmations().size(), 2u);
  EXPECT_EQ(engine->confirmations()[0].receipt, "r1");
  // The confirmation keeps the local sequence that id(1) had in the outbox.
  EXPECT_EQ(engine->confirmations()[0].local_sequence, 1u);
  ASSERT_EQ(engine->dead_letters().size(), 1u);
  EXPECT_EQ(engine->dead_letters()[0].event.id, id(2));
  EXPECT_EQ(engine->state().remote_head, 50u);  // never lowered by a push
  // Of the acknowledged remote sequences 11 and 12, the state records 12.
  EXPECT_EQ(engine->state().last_acknowledged_remote_sequence, 12u);
  EXPECT_EQ(engine->state().pending_count, 1u);
  EXPECT_TRUE(engine->state().last_push);
}

// With batch_size 1 only the first event is sent. accepted=1 without acknowledgements removes
// id(1) from the outbox, but there is nothing to build a confirmation or an acknowledged remote
// sequence from.
TEST(SyncPush, AcceptedPrefixLeavesWithoutConfirmations) {
  SyncConfig c = config();
  c.batch_size = 1;
  auto engine = engine_with(3, c);
  ScriptedTransport transport;
  transport.answer(PushResult{1, 3, {}, {}});
  engine->push(transport);
  EXPECT_EQ(transport.sent.back().size(), 1u);
  EXPECT_EQ(ids_of(engine->outbox().events()), (std::vector<base::Uuid>{id(2), id(3)}));
  EXPECT_TRUE(engine->confirmations().empty());
  EXPECT_FALSE(engine->state().last_acknowledged_remote_sequence);
}

// Capacity 2. Two pushes confirm different events at remote sequence 7, then three more events are
// confirmed at 1, 2 and 3. Trimming to 2 keeps id(4) and id(5), the last two added.
TEST(SyncPush, NewConfirmationsReplaceOldOnesAndAreTrimmed) {
  SyncConfig c = config();
  c.confirmation_capacity = 2;
  auto engine = engine_with(5, c);
  ScriptedTransport transport;
  transport.answer(PushResult{1, 9, {{id(1), 7, {}}}, {}});
  engine->push(transport);
  // Same remote sequence for another event: the old confirmation goes.
  transport.answer(PushResult{1, 9, {{id(2), 7, {}}}, {}});
  engine->push(transport);
  ASSERT_EQ(engine->confirmations().size(), 1u);
  EXPECT_EQ(engine->confirmations()[0].event_id, id(2));
  transport.answer(PushResult{3, 9, {{id(3), 1, {}}, {id(4), 2, {}}, {id(5), 3, {}}}, {}});
  engine->push(transport);
  ASSERT_EQ(engine->confirmations().size(), 2u);
  EXPECT_EQ(engine->confirmations()[0].event_id, id(4));
  EXPECT_EQ(engine->confirmations()[1].event_id, id(5));
}

// An engine whose outbox file lives in its own scratch directory. persist_state writes the state
// file, outbox.state.json, right away, so tests can compare both files before and after a push.
struct FileEngine {
  ScratchDir dir;
  SyncConfig c;
  std::unique_ptr<SyncEngine> engine;

  explicit FileEngine(std::uint8_t events, std::uint64_t confirmation_capacity = 100) {
    c = config();
    c.confirmation_capacity = confirmation_capacity;
    c.outbox_path = dir.path("outbox.json");
    engine = engine_with(events, c);
    engine->persist_state();
  }
  // Creating temporary/x makes that name a directory with content, so the engine's write through
  // it fails until unblock removes it.
  void block(const std::string& temporary) {
    std::filesystem::create_directories(dir.path(temporary + "/x"));
  }
  void unblock(const std::string& temporary) { std::filesystem::remove_all(dir.path(temporary)); }
  // Drops the current engine before opening a new one from the same config, so the new engine sees
  // only what is on disk.
  std::unique_ptr<SyncEngine> reopen() {
    engine.reset();
    return SyncEngine::open(c);
  }
};

TEST(SyncPush, AcknowledgingPushWhoseStateWriteFailsIsUndoneInMemory) {
  FileEngine f(2);
  const std::string outbox_before = read_file(f.dir.path("outbox.json"));
  ScriptedTransport transport;
  transport.answer(PushResult{1, 9, {{id(1), 3, {}}}, {}});
  f.block("outbox.state.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  // Kept, the removal would reach the outbox file with the next append while the confirmation
  // never reached the state file.
  EXPECT_EQ(ids_of(f.engine->outbox().events()), (std::vector<base::Uuid>{id(1), id(2)}));
  EXPECT_TRUE(f.engine->confirmations().empty());
  EXPECT_EQ(f.engine->state().remote_head, 0u);
  EXPECT_FALSE(f.engine->state().last_acknowledged_remote_sequence);
  // The outbox file was never touched, because the state write comes first.
  EXPECT_EQ(read_file(f.dir.path("outbox.json")), outbox_before);
  // This append writes the outbox file from memory. All three events reach it, which shows the
  // undone removal did not leak through.
  f.engine->outbox().append(event(3));
  f.unblock("outbox.state.tmp");
  EXPECT_EQ(f.reopen()->outbox().size(), 3u);
}

TEST(SyncPush, AcknowledgingPushWritesTheStateFileFirst) {
  FileEngine f(3);
  ScriptedTransport transport;
  transport.answer(PushResult{2, 9, {{id(1), 3, {}}, {id(2), 4, {}}}, {}});
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  // The confirmations are on disk; only the unanswered event waits again in memory, so an
  // acknowledged one is never sent twice. The outbox file keeps all three until its next write.
  EXPECT_EQ(ids_of(f.engine->outbox().events()), (std::vector<base::Uuid>{id(3)}));
  EXPECT_EQ(f.engine->state().pending_count, 1u);
  EXPECT_EQ(f.engine->confirmations().size(), 2u);
  EXPECT_EQ(f.engine->state().last_acknowledged_remote_sequence, 4u);

  // The same id recorded again and acknowledged under a new number: still one confirmation each.
  f.unblock("outbox.tmp");
  // id(1) comes back under the new sequence 4. Acknowledging it at 6 replaces its earlier
  // confirmation, so the three confirmations are id(1), id(2) and id(3).
  f.engine->outbox().append(event(1));
  transport.answer(PushResult{2, 9, {{id(3), 5, {}}, {id(1), 6, {}}}, {}});
  f.engine->push(transport);
  ASSERT_EQ(f.engine->confirmations().size(), 3u);
  EXPECT_EQ(f.engine->confirmation_for_event(id(1))->remote_sequence, 6u);
  EXPECT_TRUE(f.engine->outbox().events().empty());
  // After the successful push the outbox file is empty too.
  EXPECT_TRUE(f.reopen()->outbox().events().empty());
}

TEST(SyncEngineOpen, EventsWhoseConfirmationReachedTheDiskLeaveTheOutbox) {
  FileEngine f(3);
  ScriptedTransport transport;
  transport.answer(PushResult{2, 9, {{id(1), 3, {}}, {id(2), 4, {}}}, {}});
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  f.unblock("outbox.tmp");
  // The same id recorded again under a new sequence is another event and stays.
  f.engine->outbox().append(event(1));
  auto reopened = f.reopen();
  std::vector<std::uint64_t> sequences;
  for (const SyncEvent& e : reopened->outbox().events()) sequences.push_back(e.sequence);
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(reopened->state().pending_count, 2u);
  // Numbering resumes after the highest stored sequence, 4.
  EXPECT_EQ(reopened->outbox().next_sequence(), 5u);
  EXPECT_EQ(reopened->confirmations().size(), 2u);
  EXPECT_EQ(reopened->state().last_acknowledged_remote_sequence, 4u);
}

// Parses the outbox file directly, to see what is on disk rather than what the engine holds.
std::vector<base::Uuid> ids_in_outbox_file(const FileEngine& f) {
  return ids_of(OutboxSnapshot::from_json(read_file(f.dir.path("outbox.json"))).events);
}

const std::string kOutboxWriteFailed =
    "storage error: write outbox snapshot failed: Is a directory (os error 21)";

// After the failed outbox write the file still lists all three events: id(1) confirmed, id(2)
// dead-lettered, id(3) pending.
TEST(SyncEngineOpen, RewritesAnOutboxFileThatStillListsAnsweredEvents) {
  FileEngine f(3);
  ScriptedTransport transport;
  transport.answer(PushResult{1, 9, {{id(1), 3, {}}}, {{id(2), "bad", {}, false}}});
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  const std::string stale = read_file(f.dir.path("outbox.json"));
  // Still blocked: the engine opens all the same, the file as it was.
  EXPECT_EQ(ids_of(f.reopen()->outbox().events()), (std::vector<base::Uuid>{id(3)}));
  EXPECT_EQ(read_file(f.dir.path("outbox.json")), stale);
  f.unblock("outbox.tmp");
  // Once the path is free, reopening rewrites the file so it lists only id(3).
  EXPECT_EQ(f.reopen()->outbox().size(), 1u);
  EXPECT_EQ(ids_in_outbox_file(f), (std::vector<base::Uuid>{id(3)}));
}

// The push confirms id(1) and id(2) and dead-letters id(3), but leaves a stale outbox file. Each
// take below must first rewrite that file. While it is blocked, each one fails with a storage
// error and changes neither memory nor either file.
TEST(SyncAnswers, TakesWriteAStaleOutboxFileFirstAndChangeNothingWhenItFails) {
  FileEngine f(3);
  ScriptedTransport transport;
  transport.answer(
      PushResult{2, 9, {{id(1), 3, {}}, {id(2), 4, {}}}, {{id(3), "bad", {}, false}}});
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  SyncEngine& engine = *f.engine;
  const std::string outbox_before = read_file(f.dir.path("outbox.json"));
  const std::string state_before = read_file(f.dir.path("outbox.state.json"));
  const std::pair<const char*, std::function<void()>> takes[] = {
      {"drain_confirmations", [&] { engine.drain_confirmations(); }},
      {"drain_dead_letters", [&] { engine.drain_dead_letters(); }},
      {"discard_dead_letter", [&] { engine.discard_dead_letter(id(3)); }},
  };
  // All three takes run against the same engine. Since each one leaves everything as it was, their
  // order does not matter.
  for (const auto& [name, take] : takes) {
    EXPECT_EQ(sync_error_text(take, SyncErrorKind::kStorage), kOutboxWriteFailed) << name;
    EXPECT_EQ(engine.confirmations().size(), 2u) << name;
    ASSERT_EQ(engine.dead_letters().size(), 1u) << name;
    EXPECT_EQ(engine.dead_letters()[0].event.id, id(3)) << name;
    EXPECT_TRUE(engine.outbox().events().empty()) << name;
    EXPECT_EQ(read_file(f.dir.path("outbox.json")), outbox_before) << name;
    EXPECT_EQ(read_file(f.dir.path("outbox.state.json")), state_before) << name;
  }
  f.unblock("outbox.tmp");
  // Once the path is free, draining succeeds and the outbox file is rewritten empty. Reopening
  // shows the confirmations gone and the untouched dead letter still there.
  EXPECT_EQ(engine.drain_confirmations().size(), 2u);
  EXPECT_TRUE(ids_in_outbox_file(f).empty());
  auto reopened = f.reopen();
  EXPECT_TRUE(reopened->outbox().events().empty());
  EXPECT_TRUE(reopened->confirmations().empty());
  EXPECT_EQ(reopened->dead_letters().size(), 1u);
}

// With confirmation capacity 1, the engine holds only the newest confirmation in memory. The state
// file keeps all three while the outbox file still lists their events.
TEST(SyncPush, NewConfirmationsBeyondTheCapacityStayOnDiskUntilTheOutboxFileLosesTheirEvents) {
  FileEngine f(4, 1);
  ScriptedTransport transport;
  transport.answer(PushResult{3, 9, {{id(1), 3, {}}, {id(2), 4, {}}, {id(3), 5, {}}}, {}});
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  SyncEngine& engine = *f.engine;
  // Reads the event ids of the confirmations stored in the state file.
  const auto confirmed_on_disk = [&] {
    std::vector<base::Uuid> out;
    for (const PushConfirmation& confirmation :
         SyncEngineSnapshot::from_json(read_file(f.dir.path("outbox.state.json"))).confirmations) {
      out.push_back(confirmation.event_id);
    }
    return out;
  };
  EXPECT_EQ(confirmed_on_disk(), (std::vector<base::Uuid>{id(1), id(2), id(3)}));
  ASSERT_EQ(engine.confirmations().size(), 1u);
  EXPECT_EQ(engine.confirmations()[0].event_id, id(3));
  EXPECT_EQ(ids_of(engine.outbox().events()), (std::vector<base::Uuid>{id(4)}));
  // The next push would trim them: it writes the stale file first, and sends nothing when it
  // cannot.
  EXPECT_EQ(sync_error_text([&] { engine.push(transport); }, SyncErrorKind::kStorage),
            kOutboxWriteFailed);
  // The failed second push never reached the transport: only the first batch was sent.
  EXPECT_EQ(transport.sent.size(), 1u);
  f.unblock("outbox.tmp");
  transport.answer(PushResult{1, 9, {{id(4), 6, {}}}, {}});
  engine.push(transport);
  // After a push that succeeds, the outbox file has lost the old events, and the state file is
  // trimmed to the one confirmation the capacity allows.
  EXPECT_EQ(confirmed_on_disk(), (std::vector<base::Uuid>{id(4)}));
  EXPECT_TRUE(ids_in_outbox_file(f).empty());
}

TEST(SyncPush, DeadLetteringPushWritesTheStateFileFirst) {
  FileEngine f(2);
  ScriptedTransport transport;
  // A rejection with no retry flag is treated as final here and becomes a dead letter.
  transport.answer(PushResult{0, 9, {}, {{id(1), "bad", {}, std::nullopt}}});
  // The outbox write fails after the state write: the dead letter is on disk, and only the
  // event that got no answer waits again in memory.
  f.block("outbox.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  EXPECT_EQ(ids_of(f.engine->outbox().events()), (std::vector<base::Uuid>{id(2)}));
  EXPECT_EQ(f.engine->state().pending_count, 1u);
  EXPECT_EQ(f.engine->dead_letters().size(), 1u);
  f.unblock("outbox.tmp");
  // The outbox file still holds the dead-lettered event; it is not sent again after a restart.
  auto reopened = f.reopen();
  EXPECT_EQ(reopened->dead_letters().size(), 1u);
  ASSERT_EQ(reopened->outbox().size(), 1u);
  EXPECT_EQ(reopened->outbox().events()[0].id, id(2));
}

// The push both acknowledges and dead-letters an event. A blocked state write undoes all of it:
// outbox, dead letters, confirmations, last_push and both files stay as before.
TEST(SyncPush, DeadLetteringPushWhoseStateWriteFailsChangesNothing) {
  FileEngine f(2);
  const std::string outbox_before = read_file(f.dir.path("outbox.json"));
  const std::string state_before = read_file(f.dir.path("outbox.state.json"));
  ScriptedTransport transport;
  transport.answer(PushResult{1, 9, {{id(2), 4, {}}}, {{id(1), "bad", {}, false}}});
  f.block("outbox.state.tmp");
  EXPECT_THROW(f.engine->push(transport), SyncError);
  EXPECT_EQ(f.engine->outbox().size(), 2u);
  EXPECT_TRUE(f.engine->dead_letters().empty());
  EXPECT_TRUE(f.engine->confirmations().empty());
  EXPECT_FALSE(f.engine->state().last_push);
  EXPECT_EQ(read_file(f.dir.path("outbox.json")), outbox_before);
  EXPECT_EQ(read_file(f.dir.path("outbox.state.json")), state_before);
}

// All three events are rejected as final, which gives three dead letters in the order id(1),
// id(2), id(3).
TEST(SyncDeadLetters, DiscardAndDrainsRollBackWhenTheStateFileFails) {
  FileEngine f(3);
  ScriptedTransport transport;
  transport.answer(PushResult{
      0, 9, {}, {{id(1), {}, {}, false}, {id(2), {}, {}, false}, {id(3), {}, {}, false}}});
  f.engine->push(transport);
  SyncEngine& engine = *f.engine;
  EXPECT_EQ(
      sync_error_text([&] { engine.discard_dead_letter(id(9)); }, SyncErrorKind::kRecordNotFound),
      "not found: dead-letter event " + id(9).to_string());
  // With the state file blocked, discard and both drains throw. The three dead letters are still
  // there, in their order.
  f.block("outbox.state.tmp");
  EXPECT_THROW(engine.discard_dead_letter(id(2)), SyncError);
  EXPECT_THROW(engine.drain_dead_letters(), SyncError);
  EXPECT_THROW(engine.drain_confirmations(), SyncError);
  EXPECT_EQ(
      ids_of(std::vector<SyncEvent>{engine.dead_letters()[0].event, engine.dead_letters()[1].event,
                                    engine.dead_letters()[2].event}),
      (std::vector<base::Uuid>{id(1), id(2), id(3)}));
  f.unblock("outbox.state.tmp");
  // Discard returns the removed entry, and the remaining entries keep their relative order.
  EXPECT_EQ(engine.discard_dead_letter(id(2)).event.id, id(2));
  EXPECT_EQ(engine.dead_letters()[1].event.id, id(3));
  EXPECT_EQ(engine.dead_letter_for_event(id(3))->event.id, id(3));
  EXPECT_FALSE(engine.dead_letter_for_event(id(2)));
  // The drain returns the two left, and reopening shows the state file holds none.
  EXPECT_EQ(engine.drain_dead_letters().size(), 2u);
  EXPECT_TRUE(f.reopen()->dead_letters().empty());
}

// A hand-written state file holds two dead letters for the same event. Their rejections carry
// different event ids, id(9) and id(1).
TEST(SyncDeadLetters, LookupsMatchTheEventIdNotTheRejectionsAndTakeTheFirst) {
  ScratchDir dir;
  SyncEngineSnapshot snapshot;
  SyncEvent twice = event(1);
  snapshot.dead_letters = {DeadLetter{twice, {id(9), "first", {}, {}}, testing::at(1)},
                           DeadLetter{twice, {id(1), "second", {}, {}}, testing::at(2)}};
  testing::write_file(dir.path("state.json"), to_json(snapshot));
  SyncConfig c = config();
  c.state_path = dir.path("state.json");
  auto engine = SyncEngine::open(c);
  // No dead letter is found for id(9) even though a rejection names it, so lookups go by the
  // dead-lettered event's id.
  EXPECT_FALSE(engine->dead_letter_for_event(id(9)));
  EXPECT_EQ(engine->dead_letter_for_event(id(1))->rejection.code, "first");
  EXPECT_EQ(engine->discard_dead_letter(id(1)).rejection.code, "first");
  // Each discard removes the first match, so the second call finds the "second" entry.
  EXPECT_EQ(engine->discard_dead_letter(id(1)).rejection.code, "second");
}

}  // namespace
}  // namespace veltrane::sync
