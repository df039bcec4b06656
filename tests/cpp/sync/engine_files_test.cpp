/*
 * Checks the two files a SyncEngine keeps: the outbox snapshot at outbox_path and the sync-state
 * snapshot beside it, named by derive_state_path and temporary_path. Tests open an engine in a
 * ScratchDir and drive it through appends, pushes, pulls, requeues and restarts. The files are
 * compared byte for byte with to_json in indented layout. Reading is checked for reconciling
 * hand-edited files, defaults for missing members, and errors that name the file; writing is
 * checked to leave the target intact when a step fails. Each file is locked to one engine at a
 * time, both within a process and across processes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "engine_fixtures.h"
#include "sync/engine.h"
#include "sync/runtime.h"
#include "sync/state_files.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using testing::config;
using testing::event;
using testing::read_file;
using testing::ScratchDir;
using testing::sync_error_text;
using testing::write_file;

// Both texts use the indented layout with two-space steps and no final newline; a fresh state has
// zero heads and cursor and null push and pull times.
constexpr std::string_view kEmptyOutbox = "{\n  \"events\": [],\n  \"next_sequence\": 1\n}";
constexpr std::string_view kFreshState =
    "{\n  \"state\": {\n    \"local_head\": 0,\n    \"remote_head\": 0,\n    \"remote_cursor\": "
    "0,\n"
    "    \"last_push\": null,\n    \"last_pull\": null,\n    \"pending_count\": 0\n  }\n}";

// Only the outbox path is set; the state file's path is derived from it, so both files land under
// sync/.
SyncConfig files_config(const ScratchDir& dir, const std::string& outbox = "sync/outbox.json") {
  SyncConfig c = config();
  c.outbox_path = dir.path(outbox);
  return c;
}

TEST(SyncStateFiles, StatePathFollowsTheOutboxName) {
  // The state name inserts `.state` before the last extension, and a name without one gets
  // `.state.json`. A leading-dot name counts as all extension, and `data/..` has no file name, so
  // sync-state.json goes inside it.
  const std::pair<std::string, std::string> cases[] = {
      {"outbox.json", "outbox.state.json"},
      {"outbox", "outbox.state.json"},
      {".outbox", ".state.outbox"},
      {"outbox.", "outbox.state."},
      {"data/outbox.events.json", "data/outbox.events.state.json"},
      {"data/..", "data/../sync-state.json"},
  };
  for (const auto& [outbox, state] : cases) EXPECT_EQ(derive_state_path(outbox), state) << outbox;
}

TEST(SyncStateFiles, TemporaryNameReplacesTheExtensionUnlessThatCollides) {
  struct Case {
    std::string target;
    std::optional<std::string> other;
    std::string temporary;
  };
  // The temporary name swaps the last extension for `.tmp`, or appends `.tmp` when there is none;
  // here a leading-dot name counts as having none. When the swap would give the target itself
  // (`x.tmp`) or the other file's name (`a.tmp`), `.tmp` is appended instead.
  const Case cases[] = {
      {"sync/outbox.json", std::nullopt, "sync/outbox.tmp"},
      {"outbox.state.json", std::nullopt, "outbox.state.tmp"},
      {"outbox", std::nullopt, "outbox.tmp"},
      {".outbox", std::nullopt, ".outbox.tmp"},
      {"x.tmp", std::nullopt, "x.tmp.tmp"},
      {"a.json", "a.tmp", "a.json.tmp"},
      {"a.json", "a.txt", "a.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_path(c.target, c.other), c.temporary) << c.target;
}

TEST(SyncEngineOpen, NewFilesAreWrittenInTheirExactForm) {
  ScratchDir dir;
  // open writes the empty outbox at once, but the state file appears only when persist_state is
  // called.
  auto engine = SyncEngine::open(files_config(dir));
  EXPECT_EQ(read_file(dir.path("sync/outbox.json")), kEmptyOutbox);
  EXPECT_FALSE(std::filesystem::exists(dir.path("sync/outbox.state.json")));
  EXPECT_TRUE(engine->initialized());
  engine->persist_state();
  EXPECT_EQ(read_file(dir.path("sync/outbox.state.json")), kFreshState);
}

// Every kind of value an event may hold, with payload members out of order.
SyncEvent rich_event(std::uint8_t n) {
  // The entity text, a payload with unsorted members, a negative exponent, the largest u64, a
  // negative signature scheme and kernel metadata must all come back exactly as written.
  SyncEvent e = event(n, "entity \"\t\xC3\xA9", "cmd");
  e.payload = base::json::parse(
      R"({"b": [1, {"z": null, "a": -1.5e-7}], "a": "t\u00e9\"/", "c": 18446744073709551615})");
  e.agent_signature_scheme = -3;
  e.agent_signature_bundle = base::json::parse(R"({"y": [], "x": {}})");
  e.base_version = 4;
  e.source_agent_id = "agent-b";
  e.agent_key_id = 9;
  e.kernel = KernelMetadata{PolicyCheckpoint{"d", PolicyDecision::kDenied, "r"},
                            BudgetCheckpoint{"b", 5, "EUR", 2}};
  e.timestamp = testing::at(n, 1500);
  return e;
}

TEST(SyncOutboxFile, JoinedTextEqualsTheWholeDocumentThroughEveryChange) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  c.batch_size = 2;
  auto engine = SyncEngine::open(c);
  // Rebuilds the whole document from memory and compares it with the file, so an incremental write
  // that drifted from a full rewrite shows up at the step named.
  const auto same_as_whole_document = [&](const char* step) {
    const OutboxSnapshot whole{engine->outbox().events(), engine->outbox().next_sequence()};
    EXPECT_EQ(read_file(*c.outbox_path), to_json(whole, base::json::Layout::kIndented)) << step;
  };
  for (std::uint8_t n = 1; n <= 5; ++n) {
    // Odd numbers get the rich event and even ones the plain event, so both shapes sit side by
    // side in the file.
    engine->outbox().append(n % 2 ? rich_event(n) : event(n));
    same_as_whole_document("append");
  }
  testing::ScriptedTransport transport;
  transport.answer(PushResult{1, 9, {{testing::id(1), 3, {}}}, {{testing::id(2), {}, {}, false}}});
  engine->push(transport);
  same_as_whole_document("push");
  // The sequencer's copy of event 3 settles the waiting one.
  transport.pages.push_back(PullPage{{testing::remote_event(3, 4)}, 4, false, std::nullopt, 4});
  engine->pull(transport, 0);
  same_as_whole_document("pull");
  // Event 2 was left out of the outbox by the push answer; requeue_dead_letter brings it back, and
  // that change must also reach the file.
  requeue_dead_letter(*engine, testing::id(2));
  same_as_whole_document("requeue");
  // Of the five appended, three remain once the push and the pull have taken events out and the
  // requeue has put event 2 back.
  EXPECT_EQ(engine->outbox().size(), 3u);
  // The first engine must be gone before reopening, because a second engine on a file that is
  // still held is refused.
  engine.reset();
  engine = SyncEngine::open(c);
  engine->outbox().append(rich_event(6));
  same_as_whole_document("append after a restart");
  transport.answer(PushResult{2, 9, {}, {}});
  engine->push(transport);
  same_as_whole_document("accepted prefix");
}

TEST(SyncEngineOpen, WithoutPathsNothingTouchesTheDisk) {
  // Without paths the engine still numbers events from 1, and persist_state must not fail with no
  // file to write.
  auto engine = SyncEngine::open(config());
  EXPECT_EQ(engine->outbox().append(event(1)), 1u);
  EXPECT_FALSE(engine->state_path());
  engine->persist_state();
}

TEST(SyncEngineOpen, RestartKeepsEventsNumberingAndReconcilesCounts) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  c.outbox_capacity = 2;
  c.confirmation_capacity = 3;
  // A hand-edited outbox: three events over a capacity of two, the last numbered 9 while the
  // file says next 3.
  SyncEvent last = event(3);
  last.sequence = 9;
  OutboxSnapshot outbox{{event(1), event(2), last}, 3};
  write_file(*c.outbox_path, to_json(outbox, base::json::Layout::kIndented));
  SyncEngineSnapshot state;
  state.state.pending_count = 7;
  state.state.local_head = 4;
  for (std::uint8_t n = 1; n <= 5; ++n) {
    PushConfirmation confirmation;
    confirmation.event_id = testing::id(n + 10);
    confirmation.remote_sequence = n;
    state.confirmations.push_back(confirmation);
  }
  write_file(dir.path("sync/outbox.state.json"), to_json(state, base::json::Layout::kIndented));
  const std::string outbox_bytes = read_file(*c.outbox_path);

  // open keeps all three events despite the capacity of two. It sets pending_count to the three
  // held instead of the file's 7 and raises local_head from 4 to the highest sequence, 9. The five
  // confirmations are cut to the capacity of 3, keeping the newest, so the front is
  // remote_sequence 3.
  auto engine = SyncEngine::open(c);
  EXPECT_EQ(engine->outbox().size(), 3u);  // kept beyond the capacity
  EXPECT_EQ(engine->state().pending_count, 3u);
  EXPECT_EQ(engine->state().local_head, 9u);
  ASSERT_EQ(engine->confirmations().size(), 3u);
  EXPECT_EQ(engine->confirmations().front().remote_sequence, 3u);
  EXPECT_EQ(read_file(*c.outbox_path), outbox_bytes);  // open rewrites nothing
  // Three events against a capacity of two refuse any append, and the message reports both
  // numbers.
  EXPECT_EQ(sync_error_text([&] { engine->outbox().append(event(4)); }, SyncErrorKind::kOutboxFull),
            "outbox full: capacity 2, current 3");
}

TEST(SyncEngineOpen, EveryRecordReadsBackEqualAfterARestart) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  SyncEngineSnapshot full;
  full.state = SyncState{4, 9, "root", "c1", 3, 8, testing::at(1), testing::at(2, 1500), 0};
  full.next_pull_cursor = 12;
  // A payload nested 123 levels deep survives the round trip.
  base::json::Value deep(std::uint64_t{1});
  // Wrapping the value 1 in 122 arrays gives the 123 levels.
  for (int i = 0; i < 122; ++i) deep = base::json::Value(base::json::Array{deep});
  SyncEvent rejected = event(5);
  rejected.payload = deep;
  rejected.kernel = KernelMetadata{PolicyCheckpoint{"d", PolicyDecision::kDenied, "r"},
                                   BudgetCheckpoint{"b", 5, "USD", 2}};
  full.dead_letters.push_back(
      DeadLetter{rejected, PushRejection{rejected.id, "c", "r", false}, testing::at(3)});
  // The second rejection leaves its optional members empty, so both filled and empty forms go
  // through the file.
  full.dead_letters.push_back(
      DeadLetter{event(6), PushRejection{testing::id(6), {}, {}, {}}, testing::at(4)});
  PushConfirmation confirmation;
  confirmation.event_id = testing::id(7);
  confirmation.command_id = "cmd";
  confirmation.local_sequence = 2;
  confirmation.remote_sequence = 8;
  confirmation.receipt = "rcpt";
  full.confirmations.push_back(confirmation);
  CommandAttestation attestation;
  attestation.command_id = "cmd";
  attestation.state_root = "root";
  attestation.sibling_hashes = {"x", "y"};
  full.attestations.push_back(attestation);
  VerifiedCommitmentManifest manifest;
  manifest.commitment_id = "c1";
  manifest.previous_commitment_id = "c0";
  full.manifests.push_back(manifest);
  // The pins are given b first; the rewritten file must still list a first.
  full.tofu_signer_pins = {{"b-signer", "k2"}, {"a-signer", "k1"}};
  write_file(dir.path("sync/outbox.state.json"), to_json(full, base::json::Layout::kIndented));

  {
    // The block ends the first engine and frees its lock before the reopen below.
    auto engine = SyncEngine::open(c);
    engine->persist_state();  // written from memory, read back below
  }
  const std::string written = read_file(dir.path("sync/outbox.state.json"));
  // A missing a-signer gives npos and fails the check, so a-signer must be present and come before
  // b-signer.
  EXPECT_LT(written.find("\"a-signer\""), written.find("\"b-signer\""));
  auto engine = SyncEngine::open(c);
  EXPECT_EQ(engine->dead_letters(), full.dead_letters);
  EXPECT_EQ(engine->confirmations(), full.confirmations);
  EXPECT_EQ(engine->attestations(), full.attestations);
  EXPECT_EQ(engine->manifests(), full.manifests);
  EXPECT_EQ(engine->tofu_signer_pins(), full.tofu_signer_pins);
  // The pull cursor, kept outside SyncState, survives as well.
  EXPECT_EQ(engine->next_pull_cursor(), std::optional<std::uint64_t>(12));
  EXPECT_EQ(engine->state().last_pull, full.state.last_pull);
}

TEST(SyncEngineOpen, BlankFilesOpenFreshAndStayUntouched) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  // Files holding only white space count as absent, but unlike a missing outbox they are not
  // rewritten by open.
  write_file(*c.outbox_path, " \n\t");
  write_file(dir.path("sync/outbox.state.json"), "\n");
  auto engine = SyncEngine::open(c);
  EXPECT_EQ(engine->outbox().next_sequence(), 1u);
  EXPECT_EQ(read_file(*c.outbox_path), " \n\t");
}

TEST(SyncEngineOpen, MembersNotRequiredMayBeMissing) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  // Leaves out the event's signature and the state's remote_cursor and times, which read as absent
  // or zero.
  write_file(*c.outbox_path, "{\"events\":[{\"id\":\"" + testing::id(1).to_string() +
                                 "\",\"sequence\":0,\"event_type\":\"e\",\"entity_type\":\"o\","
                                 "\"entity_id\":\"1\",\"payload\":null,\"hash\":\"h\","
                                 "\"timestamp\":\"2024-05-01T12:00:00Z\"}],\"next_sequence\":1}");
  write_file(dir.path("sync/outbox.state.json"),
             "{\"state\":{\"local_head\":0,\"remote_head\":4,\"pending_count\":0}}");
  auto engine = SyncEngine::open(c);
  EXPECT_EQ(engine->state().remote_cursor, 0u);
  EXPECT_EQ(engine->state().remote_head, 4u);
  ASSERT_EQ(engine->outbox().size(), 1u);
  EXPECT_FALSE(engine->outbox().events()[0].signature);
}

TEST(SyncEngineOpen, UnreadableFilesFailNamingThePathAndStayAsTheyWere) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  struct Case {
    std::string outbox;
    std::string state;
    SyncErrorKind kind;
    std::string text;
  };
  const std::string outbox_path = *c.outbox_path;
  const std::string state_path = dir.path("sync/outbox.state.json");
  // Serialization errors end with the file's path, while the invalid UTF-8 outbox gives a storage
  // error without it. In the last case, 23:30 at -01:00 is 00:30 UTC on the next day, past the end
  // of year 9999.
  const Case cases[] = {
      {"{\"events\": [", "", SyncErrorKind::kSerialization,
       "serialization error: EOF while parsing a list at line 1 column 12 in `" + outbox_path +
           "`"},
      {std::string(kEmptyOutbox), "{}", SyncErrorKind::kSerialization,
       "serialization error: missing field `state` at line 1 column 2 in `" + state_path + "`"},
      {"\xff\xfe", "", SyncErrorKind::kStorage,
       "storage error: read outbox snapshot failed: stream did not contain valid UTF-8"},
      {std::string(kEmptyOutbox),
       "{\"state\":{\"local_head\":0,\"remote_head\":0,\"pending_count\":0,"
       "\"last_push\":\"9999-12-31T23:30:00-01:00\"}}",
       SyncErrorKind::kSerialization,
       "serialization error: input is out of range at line 1 column 98 in `" + state_path + "`"},
  };
  for (const Case& k : cases) {
    write_file(outbox_path, k.outbox);
    // The state file is removed each round, so an empty `state` means no file at all.
    std::filesystem::remove(state_path);
    if (!k.state.empty()) write_file(state_path, k.state);
    EXPECT_EQ(sync_error_text([&] { SyncEngine::open(c); }, k.kind), k.text);
    // A failed open leaves the outbox bytes as they were.
    EXPECT_EQ(read_file(outbox_path), k.outbox);
  }
}

TEST(SyncEngineOpen, AStateFileThatIsADirectoryIsNotTakenForAbsent) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  std::filesystem::create_directories(dir.path("sync/outbox.state.json"));
  // A directory at the state path is a read error, not a missing file that would start fresh.
  const std::string text = sync_error_text([&] { SyncEngine::open(c); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: read sync-state snapshot failed: ")) << text;
}

TEST(SyncEngineOpen, OneEnginePerFile) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  {
    auto first = SyncEngine::open(c);
    // While the first engine lives, a second open of its outbox in the same process is refused.
    EXPECT_EQ(
        sync_error_text([&] { SyncEngine::open(c); }, SyncErrorKind::kStorage),
        "storage error: outbox file `" + *c.outbox_path + "` is in use by another sync runtime");
    // Opening only the state file that the first engine derived from its outbox is refused too, so
    // the lock covers that file as well.
    SyncConfig state_only = config();
    state_only.state_path = dir.path("sync/outbox.state.json");
    EXPECT_EQ(sync_error_text([&] { SyncEngine::open(state_only); }, SyncErrorKind::kStorage),
              "storage error: sync-state file `" + *state_only.state_path +
                  "` is in use by another sync runtime");
  }
  EXPECT_NO_THROW(SyncEngine::open(c));  // freed when the first engine went
}

TEST(SyncEngineOpen, LockHeldByAnotherProcessRefusesAndFreesWhenItIsKilled) {
  ScratchDir dir;
  SyncConfig c = files_config(dir);
  // The pipe makes the parent wait until the child holds the engine.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto engine = SyncEngine::open(c);
    (void)!::write(ready[1], "x", 1);
    // The child sleeps until it is killed and never reaches the parent's code.
    for (;;) ::pause();
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(
      sync_error_text([&] { SyncEngine::open(c); }, SyncErrorKind::kStorage),
      "storage error: outbox file `" + *c.outbox_path + "` is in use by another sync runtime");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // SIGKILL runs no destructors, so the lock must be freed by the child's death alone.
  EXPECT_NO_THROW(SyncEngine::open(c));
}

TEST(SyncStateFiles, EachWriteStepFailsWithItsPrefixAndKeepsTheTarget) {
  ScratchDir dir;
  SyncConfig c = files_config(dir, "sync/outbox.json");
  auto engine = SyncEngine::open(c);
  engine->persist_state();
  const std::string outbox_before = read_file(*c.outbox_path);
  const std::string state_before = read_file(dir.path("sync/outbox.state.json"));

  // A directory where the temporary file goes: the write step fails.
  std::filesystem::create_directories(dir.path("sync/outbox.tmp/x"));
  // Both blocked names follow temporary_path: outbox.json and outbox.state.json each swap `.json`
  // for `.tmp`.
  std::filesystem::create_directories(dir.path("sync/outbox.state.tmp/x"));
  std::string text =
      sync_error_text([&] { engine->outbox().append(event(1)); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: write outbox snapshot failed: ")) << text;
  text = sync_error_text([&] { engine->persist_state(); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: write sync-state snapshot failed: ")) << text;
  EXPECT_EQ(read_file(*c.outbox_path), outbox_before);
  EXPECT_EQ(read_file(dir.path("sync/outbox.state.json")), state_before);
  // The failed append leaves no event behind in memory.
  EXPECT_EQ(engine->outbox().size(), 0u);
  EXPECT_EQ(engine->outbox().next_sequence(), 1u);  // the number was given back

  // A target that is a non-empty directory: the rename fails.
  std::filesystem::remove_all(dir.path("sync/outbox.tmp"));
  // A second engine on its own paths avoids the first engine's locks; its state path is set
  // directly rather than derived.
  SyncConfig renamed = config();
  renamed.outbox_path = dir.path("blocked/outbox.json");
  renamed.state_path = dir.path("blocked/state.json");
  auto second = SyncEngine::open(renamed);
  // open has not written this state file yet, so only persist_state meets the directory at the
  // target.
  std::filesystem::create_directories(dir.path("blocked/state.json/x"));
  text = sync_error_text([&] { second->persist_state(); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: replace sync-state snapshot failed: ")) << text;

  // A parent that is a file: the directory step fails.
  write_file(dir.path("plain"), "x");
  // open creates missing parent directories, which fails when a component is a plain file; the
  // outbox path is tried first, then the state path on its own.
  SyncConfig under_file = config();
  under_file.outbox_path = dir.path("plain/sub/outbox.json");
  text = sync_error_text([&] { SyncEngine::open(under_file); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: create outbox snapshot directory failed: ")) << text;
  under_file.outbox_path.reset();
  under_file.state_path = dir.path("plain/sub/state.json");
  text = sync_error_text([&] { SyncEngine::open(under_file); }, SyncErrorKind::kStorage);
  EXPECT_TRUE(text.starts_with("storage error: create sync-state snapshot directory failed: "))
      << text;
}

}  // namespace
}  // namespace veltrane::sync
