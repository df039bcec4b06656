/*
 * Tests the reports an engine derives from its state: the status with its lag and caught-up rules,
 * each command's convergence as built by build_command_convergence, and the snapshot report that
 * groups receipts from the outbox, the confirmations and the dead letters. Engines come from the
 * shared fixtures; their state is set through mutable_state or loaded from a snapshot file written
 * first, and pushes are answered by a ScriptedTransport.
 */
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "sync/engine.h"
#include "sync/reports.h"

namespace veltrane::sync {
namespace {

using base::json::Layout;
using testing::at;
using testing::config;
using testing::event;
using testing::id;
using testing::ScriptedTransport;

TEST(SyncStatus, FreshEngineAndLagRules) {
  auto engine = SyncEngine::open(config());
  // A fresh engine reports zero counts, null push and pull times, and leaves out the optional
  // members that have not been set.
  EXPECT_EQ(to_json(engine->status()),
            "{\"initialized\":true,\"local_head\":0,\"remote_head\":0,\"remote_cursor\":0,"
            "\"pending\":0,\"dead_letters\":0,\"retained_confirmations\":0,\"lag\":0,"
            "\"caught_up\":true,\"last_push\":null,\"last_pull\":null,\"buffered_events\":0}");
  struct Case {
    std::uint64_t head, cursor, pending;
    std::uint64_t lag;
    bool caught_up;
  };
  // Lag is remote_head minus remote_cursor, floored at zero (10 and 12 give 0); caught_up also
  // needs pending_count at zero, so 10/10 with one pending is not caught up.
  const Case cases[] = {{10, 4, 0, 6, false}, {10, 12, 0, 0, true}, {10, 10, 1, 0, false}};
  for (const Case& c : cases) {
    engine->mutable_state().remote_head = c.head;
    engine->mutable_state().remote_cursor = c.cursor;
    engine->mutable_state().pending_count = c.pending;
    EXPECT_EQ(engine->status().lag, c.lag);
    EXPECT_EQ(engine->status().caught_up, c.caught_up);
  }
  // remote_head and remote_cursor keep the last case's values. The indented output gains
  // remote_state_root, next_pull_cursor and last_acknowledged_remote_sequence only once they are
  // set, and writes last_push with its .120 fraction.
  engine->set_next_pull_cursor(3);
  engine->mutable_state().last_acknowledged_remote_sequence = 2;
  engine->mutable_state().last_push = at(0, 120'000'000);
  engine->mutable_state().remote_state_root = "r";
  EXPECT_EQ(
      to_json(engine->status(), Layout::kIndented),
      "{\n  \"initialized\": true,\n  \"local_head\": 0,\n  \"remote_head\": 10,\n"
      "  \"remote_state_root\": \"r\",\n  \"remote_cursor\": 10,\n"
      "  \"next_pull_cursor\": 3,\n  \"last_acknowledged_remote_sequence\": 2,\n"
      "  \"pending\": 0,\n  \"dead_letters\": 0,\n  \"retained_confirmations\": 0,\n"
      "  \"lag\": 0,\n  \"caught_up\": false,\n  \"last_push\": \"2024-05-01T12:00:00.120Z\",\n"
      "  \"last_pull\": null,\n  \"buffered_events\": 0\n}");
}

// A receipt already confirmed at the given remote sequence, with an optional remote receipt
// string.
ConvergenceReceipt confirmed(std::uint64_t remote, std::optional<std::string> receipt = {}) {
  ConvergenceReceipt r;
  r.status = ConvergenceReceiptStatus::kConfirmedRemote;
  r.remote_sequence = remote;
  r.remote_receipt = std::move(receipt);
  return r;
}

TEST(SyncConvergence, StatusRuleAndCommitment) {
  struct Case {
    std::uint64_t head, cursor;
    std::optional<std::string> root;
    ConvergenceStatus status;
    bool commitment;
  };
  // The receipt sits at remote sequence 7. With a root and a head of at least 7 a commitment is
  // attached: settled once the cursor reaches 7, committed_remote while it lags at 6. A head of 6
  // or no root leaves it confirmed_remote without a commitment.
  const Case cases[] = {
      {9, 7, "root", ConvergenceStatus::kSettled, true},
      {9, 6, "root", ConvergenceStatus::kCommittedRemote, true},
      {6, 7, "root", ConvergenceStatus::kConfirmedRemote, false},
      {9, 7, std::nullopt, ConvergenceStatus::kConfirmedRemote, false},
  };
  for (const Case& c : cases) {
    SyncState state;
    state.remote_head = c.head;
    state.remote_cursor = c.cursor;
    state.remote_state_root = c.root;
    const CommandConvergence out = build_command_convergence("cmd", {confirmed(7)}, state, nullptr);
    EXPECT_EQ(out.status, c.status) << c.head << "/" << c.cursor;
    EXPECT_EQ(out.commitment.has_value(), c.commitment);
  }
  // A default-constructed receipt counts as pending, which keeps the command local_pending even in
  // a settled state; a rejected receipt makes it rejected_remote.
  ConvergenceReceipt pending;
  ConvergenceReceipt rejected;
  rejected.status = ConvergenceReceiptStatus::kRejectedRemote;
  SyncState settled;
  settled.remote_head = 9;
  settled.remote_cursor = 9;
  settled.remote_state_root = "root";
  const CommandConvergence waiting =
      build_command_convergence("cmd", {pending, confirmed(7)}, settled, nullptr);
  EXPECT_EQ(waiting.status, ConvergenceStatus::kLocalPending);
  EXPECT_EQ(std::make_tuple(waiting.pending_receipts, waiting.confirmed_receipts,
                            waiting.rejected_receipts),
            std::make_tuple(1u, 1u, 0u));
  EXPECT_EQ(build_command_convergence("cmd", {confirmed(7), rejected}, settled, nullptr).status,
            ConvergenceStatus::kRejectedRemote);

  // With last_commitment_id set and no state root, a commitment is still attached. Without a
  // manifest it has no signer, the repeated remote receipt "a" is listed once, and
  // max_remote_sequence is 8.
  SyncState state;
  state.remote_head = 9;
  state.last_commitment_id = "c1";
  const CommandConvergence unmatched =
      build_command_convergence("cmd", {confirmed(7, "a"), confirmed(8, "a")}, state, nullptr);
  ASSERT_TRUE(unmatched.commitment);
  EXPECT_FALSE(unmatched.commitment->signer_id);
  EXPECT_EQ(unmatched.remote_receipts, std::vector<std::string>{"a"});
  EXPECT_EQ(unmatched.max_remote_sequence, 8u);
  // The manifest, passed by pointer, supplies the signer and the verification time.
  VerifiedCommitmentManifest manifest;
  manifest.signer_id = "seq-1";
  manifest.verified_at = at(5);
  const CommandConvergence matched =
      build_command_convergence("cmd", {confirmed(7)}, state, &manifest);
  EXPECT_EQ(matched.commitment->signer_id, "seq-1");
  EXPECT_EQ(matched.commitment->manifest_verified_at, at(5));
}

TEST(SyncSnapshot, ReceiptsGroupByCommandInOrder) {
  auto engine = SyncEngine::open(config());
  // Commands on events 1 to 7 run ab, a, B, a, a, none and a; convergences come out in byte order,
  // so upper-case B comes before a and ab.
  engine->outbox().append(event(1, "7", "ab"));
  engine->outbox().append(event(2, "7", "a"));
  engine->outbox().append(event(3, "7", "B"));
  engine->outbox().append(event(4, "7", "a"));
  engine->outbox().append(event(5, "7", "a"));
  engine->outbox().append(event(6, "7"));
  engine->outbox().append(event(7, "7", "a"));
  ScriptedTransport transport;
  // Command "a": one confirmed, two dead letters with the same code, one still pending.
  transport.answer(PushResult{
      1, 9, {{id(2), 4, "r"}}, {{id(4), "dup", "x", false}, {id(5), "dup", "y", false}}});
  engine->push(transport);
  const EngineSnapshotReport report = engine->snapshot_report();
  ASSERT_EQ(report.command_convergences.size(), 3u);
  EXPECT_EQ(report.command_convergences[0].command_id, "B");
  EXPECT_EQ(report.command_convergences[1].command_id, "a");
  EXPECT_EQ(report.command_convergences[2].command_id, "ab");
  const CommandConvergence& a = report.command_convergences[1];
  EXPECT_EQ(a.status, ConvergenceStatus::kRejectedRemote);
  EXPECT_EQ(std::make_tuple(a.pending_receipts, a.confirmed_receipts, a.rejected_receipts),
            std::make_tuple(1u, 1u, 2u));
  // Codes are listed once per distinct code, while reasons keep one entry per dead letter.
  EXPECT_EQ(a.rejection_codes, std::vector<std::string>{"dup"});
  EXPECT_EQ(report.command_convergences[0].status, ConvergenceStatus::kLocalPending);
  EXPECT_EQ(a.rejection_reasons, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(report.kernel_receipts.size(), 7u);  // the event without a command included
  // Receipts from all three places interleave by local sequence.
  for (std::uint8_t n = 1; n <= 7; ++n) EXPECT_EQ(report.kernel_receipts[n - 1].event_id, id(n));
}

TEST(SyncSnapshot, EqualSequencesWithinAMillisecondOrderByEventId) {
  SyncEngineSnapshot snapshot;
  // Confirmations are added for event 9 then event 3, at the same remote sequence and with times 9
  // and 3 microseconds past the same second; the report is expected to list 3 first.
  for (std::uint8_t n : {std::uint8_t{9}, std::uint8_t{3}}) {
    PushConfirmation c;
    c.event_id = id(n);
    c.command_id = "cmd";
    c.remote_sequence = 5;
    c.confirmed_at = at(0, n * 1000);  // both inside the same millisecond
    snapshot.confirmations.push_back(c);
  }
  testing::ScratchDir dir;
  // The snapshot is written to a scratch file and the engine is opened on it, so the report is
  // built from state loaded when the engine opens.
  testing::write_file(dir.path("state.json"), to_json(snapshot));
  SyncConfig c = config();
  c.state_path = dir.path("state.json");
  const EngineSnapshotReport report = SyncEngine::open(c)->snapshot_report();
  EXPECT_EQ(report.kernel_receipts[0].event_id, id(3));
  EXPECT_EQ(report.kernel_receipts[1].event_id, id(9));
}

TEST(SyncSnapshot, EmptyReportAndItsLayouts) {
  auto engine = SyncEngine::open(config());
  const EngineSnapshotReport report = engine->snapshot_report();
  // An empty engine still writes every list as [], and the compact text ends with these lists in a
  // fixed order.
  const std::string compact = to_json(report);
  EXPECT_TRUE(
      compact.ends_with("\"verified_commitment_manifests\":[],\"command_attestations\":[],"
                        "\"command_convergences\":[],\"kernel_receipts\":[],\"confirmations\":[],"
                        "\"dead_letters\":[],\"buffered_events\":[]}"))
      << compact;
  const std::string indented = to_json(report, Layout::kIndented);
  // The indented form opens with the nested status object.
  EXPECT_TRUE(indented.starts_with("{\n  \"status\": {\n    \"initialized\": true,")) << indented;
  EXPECT_NE(indented.find("\n  },\n  \"verified_commitment_manifests\": [],"), std::string::npos);
}

TEST(SyncSnapshot, ConvergenceJsonOmitsEmptyListsAndWritesItsReceipts) {
  auto engine = SyncEngine::open(config());
  // A pending event with an empty kernel: its convergence writes zero counts and leaves out empty
  // lists, and its receipt carries kernel as {} with the fixture event's time as both timestamps.
  SyncEvent e = event(1, "7", "cmd");
  e.kernel = KernelMetadata{};
  engine->outbox().append(e);
  const std::string json = to_json(engine->snapshot_report());
  const std::string convergence =
      "\"command_convergences\":[{\"command_id\":\"cmd\",\"status\":\"local_pending\","
      "\"pending_receipts\":1,\"confirmed_receipts\":0,\"rejected_receipts\":0,"
      "\"max_local_sequence\":1,\"receipts\":[{\"event_id\":\"" +
      id(1).to_string() +
      "\",\"status\":\"local_pending\",\"command_id\":\"cmd\",\"event_type\":\"order.updated\","
      "\"entity_type\":\"order\",\"entity_id\":\"7\",\"local_sequence\":1,\"hash\":\"h1\","
      "\"kernel\":{},\"event_timestamp\":\"2024-05-01T12:00:01Z\","
      "\"observed_at\":\"2024-05-01T12:00:01Z\"}]}]";
  EXPECT_NE(json.find(convergence), std::string::npos) << json;
}

}  // namespace
}  // namespace veltrane::sync
