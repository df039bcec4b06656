/*
 * Tests the JSON form of the outbox and engine-state snapshots. The written text is compared
 * exactly for field order, indentation and which members are left out. Round trips are checked in
 * compact and indented layouts, struct members are also read from arrays, and parse errors are
 * compared to exact messages with line and column. A parameterized suite lists documents that must
 * be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "sync/engine_state.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using base::json::Layout;
using testing::parse_error_text;

// Builds a timestamp on one fixed day from the hour and nanoseconds. The result of from_civil is
// dereferenced without a check, so callers pass only valid values.
base::Timestamp at(unsigned hour, std::uint32_t nanos = 0) {
  return *base::Timestamp::from_civil({2024, 5, 1, hour, 0, 0, nanos});
}

// A single event in JSON, used inside outbox documents. Its payload, the only null in it, is
// replaced in the nesting test.
const std::string kMinimalEvent =
    R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "sequence": 1, "event_type": "e",)"
    R"( "entity_type": "t", "entity_id": "i", "payload": null, "hash": "h",)"
    R"( "timestamp": "2024-05-01T12:00:00Z"})";

// Indented output uses two spaces per level and writes the empty array as []. Parsing the text
// back gives an equal snapshot.
TEST(OutboxSnapshotJson, EmptyOutboxIsWrittenIndented) {
  OutboxSnapshot outbox;
  outbox.next_sequence = 1;
  const std::string text = to_json(outbox, Layout::kIndented);
  EXPECT_EQ(text, "{\n  \"events\": [],\n  \"next_sequence\": 1\n}");
  EXPECT_EQ(OutboxSnapshot::from_json(text), outbox);
}

TEST(OutboxSnapshotJson, EventsSitOneLevelDeeper) {
  const OutboxSnapshot outbox =
      OutboxSnapshot::from_json(R"({"next_sequence": 2, "events": [)" + kMinimalEvent + "]}");
  ASSERT_EQ(outbox.events.size(), 1u);
  const std::string text = to_json(outbox, Layout::kIndented);
  const std::string head =
      "{\n  \"events\": [\n    {\n      \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n";
  const std::string tail =
      "      \"timestamp\": \"2024-05-01T12:00:00Z\"\n    }\n  ],\n  \"next_sequence\": 2\n}";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(OutboxSnapshot::from_json(text), outbox);
  // The error column points just after the closing brace, where the missing field is noticed.
  EXPECT_EQ(parse_error_text([] { OutboxSnapshot::from_json(R"({"events": []})"); }),
            "missing field `next_sequence` at line 1 column 14");
  // A struct given as an array must have both elements, so a one-element array is refused by its
  // length.
  EXPECT_EQ(parse_error_text([] { OutboxSnapshot::from_json(R"([[]])"); }),
            "invalid length 1, expected struct OutboxSnapshot with 2 elements at line 1 column 4");
}

// Events in the outbox sit two levels down: their payload may nest 124 levels of its own.
TEST(OutboxSnapshotJson, NestingLimitCountsTheDocument) {
  // Replaces the null payload with depth nested empty arrays, for example depth 2 gives [[]].
  const auto outbox_with_depth = [](int depth) {
    const std::string payload = std::string(depth, '[') + std::string(depth, ']');
    std::string event = kMinimalEvent;
    event.replace(event.find("null"), 4, payload);
    return R"({"events": [)" + event + R"(], "next_sequence": 2})";
  };
  EXPECT_NO_THROW(OutboxSnapshot::from_json(outbox_with_depth(124)));
  const std::string error =
      parse_error_text([&] { OutboxSnapshot::from_json(outbox_with_depth(125)); });
  // Checks only the start of the message, since the column depends on the depth.
  EXPECT_EQ(error.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << error;
}

// The unknown top-level key "extra" is ignored and the missing remote_cursor reads as 0. On
// writing, last_push and last_pull appear as null, while unset optionals such as remote_state_root
// and empty collections are left out.
TEST(SyncEngineSnapshotJson, StateAloneReadsAndWritesAlone) {
  const SyncEngineSnapshot snapshot = SyncEngineSnapshot::from_json(
      R"({"state": {"local_head": 3, "remote_head": 2, "pending_count": 1}, "extra": [1]})");
  EXPECT_EQ(snapshot.state.remote_cursor, 0u);
  EXPECT_EQ(snapshot.next_pull_cursor, std::nullopt);
  EXPECT_TRUE(snapshot.dead_letters.empty() && snapshot.confirmations.empty() &&
              snapshot.attestations.empty() && snapshot.manifests.empty() &&
              snapshot.tofu_signer_pins.empty());
  EXPECT_EQ(to_json(snapshot, Layout::kIndented),
            "{\n"
            "  \"state\": {\n"
            "    \"local_head\": 3,\n"
            "    \"remote_head\": 2,\n"
            "    \"remote_cursor\": 0,\n"
            "    \"last_push\": null,\n"
            "    \"last_pull\": null,\n"
            "    \"pending_count\": 1\n"
            "  }\n"
            "}");
}

// Fills every member, with values at the edges. Optional numbers set to 0 show that zero is still
// written. leaf_index is the u32 maximum, 1'500'000 nanoseconds write as .001500, and pins are
// inserted out of key order.
SyncEngineSnapshot full_snapshot() {
  SyncEngineSnapshot snapshot;
  SyncState& state = snapshot.state;
  state.local_head = 9;
  state.remote_head = 8;
  state.remote_state_root = "root";
  state.last_commitment_id = "commit-2";
  state.remote_cursor = 7;
  state.last_acknowledged_remote_sequence = 0;
  state.last_push = at(10, 1'500'000);
  state.last_pull = at(11);
  state.pending_count = 2;
  snapshot.next_pull_cursor = 0;
  DeadLetter dead_letter;
  dead_letter.event = SyncEvent::from_json(kMinimalEvent);
  dead_letter.rejection.event_id = dead_letter.event.id;
  dead_letter.rejection.code = "bad";
  dead_letter.rejected_at = at(12);
  snapshot.dead_letters.push_back(dead_letter);
  PushConfirmation confirmation;
  confirmation.event_id = dead_letter.event.id;
  confirmation.event_type = "e";
  confirmation.entity_type = "t";
  confirmation.entity_id = "i";
  confirmation.remote_sequence = 5;
  confirmation.hash = "h";
  confirmation.event_timestamp = at(1);
  confirmation.confirmed_at = at(2);
  snapshot.confirmations.push_back(confirmation);
  CommandAttestation attestation;
  attestation.command_id = "cmd";
  attestation.state_root = "root";
  attestation.manifest_verified_at = at(3);
  attestation.leaf_hash = "leaf";
  attestation.settled = true;
  attestation.leaf_index = 4294967295u;
  attestation.total_leaves = 1;
  attestation.sibling_hashes = {"s1", "s2"};
  attestation.verified_at = at(4);
  snapshot.attestations.push_back(attestation);
  VerifiedCommitmentManifest manifest;
  manifest.commitment_id = "commit-2";
  manifest.previous_commitment_id = "commit-1";
  manifest.state_root = "root";
  manifest.remote_head = 8;
  manifest.signer_id = "signer";
  manifest.signature_scheme = "ed25519";
  manifest.signer_public_key = "aa";
  manifest.signature = "bb";
  manifest.issued_at = at(5);
  manifest.verified_at = at(6);
  snapshot.manifests.push_back(manifest);
  snapshot.tofu_signer_pins = {{"b-signer", "kb"}, {"a-signer", "ka"}};
  return snapshot;
}

TEST(SyncEngineSnapshotJson, EveryMemberRoundTripsInBothLayouts) {
  const SyncEngineSnapshot snapshot = full_snapshot();
  const std::string compact = to_json(snapshot);
  EXPECT_EQ(SyncEngineSnapshot::from_json(compact), snapshot);
  EXPECT_EQ(SyncEngineSnapshot::from_json(to_json(snapshot, Layout::kIndented)), snapshot);
  // Compact text has no spaces. This prefix fixes the order of the state fields, and the
  // zero-valued last_acknowledged_remote_sequence and next_pull_cursor are written, not dropped.
  EXPECT_EQ(compact.substr(0, compact.find(R"(,"dead_letters")")),
            R"({"state":{"local_head":9,"remote_head":8,"remote_state_root":"root",)"
            R"("last_commitment_id":"commit-2","remote_cursor":7,)"
            R"("last_acknowledged_remote_sequence":0,"last_push":"2024-05-01T10:00:00.001500Z",)"
            R"("last_pull":"2024-05-01T11:00:00Z","pending_count":2},"next_pull_cursor":0)");
  // Attestation numbers that were never set are written as 0, and the u32 maximum leaf_index
  // survives unchanged.
  EXPECT_NE(compact.find(R"("attestations":[{"command_id":"cmd","state_root":"root",)"
                         R"("manifest_verified_at":"2024-05-01T03:00:00Z","leaf_hash":"leaf",)"
                         R"("max_remote_sequence":0,"remote_head":0,"remote_cursor":0,)"
                         R"("settled":true,"leaf_index":4294967295,"total_leaves":1,)"
                         R"("sibling_hashes":["s1","s2"],"verified_at":"2024-05-01T04:00:00Z"}])"),
            std::string::npos)
      << compact;
  // Pins come out sorted by key, a-signer before b-signer, whatever order they were inserted in.
  EXPECT_NE(compact.find(R"("manifests":[{"commitment_id":"commit-2",)"
                         R"("previous_commitment_id":"commit-1","state_root":"root",)"
                         R"("remote_head":8,"signer_id":"signer","signature_scheme":"ed25519",)"
                         R"("signer_public_key":"aa","signature":"bb",)"
                         R"("issued_at":"2024-05-01T05:00:00Z",)"
                         R"("verified_at":"2024-05-01T06:00:00Z"}],)"
                         R"("tofu_signer_pins":{"a-signer":"ka","b-signer":"kb"}})"),
            std::string::npos)
      << compact;
}

// An emptied list and a reset optional disappear from the output entirely and still round-trip to
// equal values.
TEST(SyncEngineSnapshotJson, OmittedMembersStayOmitted) {
  CommandAttestation attestation = full_snapshot().attestations[0];
  attestation.sibling_hashes.clear();
  attestation.manifest_verified_at.reset();
  const std::string text = to_json(attestation);
  EXPECT_EQ(text.find("sibling_hashes"), std::string::npos);
  EXPECT_EQ(text.find("manifest_verified_at"), std::string::npos);
  EXPECT_EQ(CommandAttestation::from_json(text), attestation);

  VerifiedCommitmentManifest manifest = full_snapshot().manifests[0];
  manifest.previous_commitment_id.reset();
  EXPECT_EQ(to_json(manifest).find("previous_commitment_id"), std::string::npos);
  EXPECT_EQ(VerifiedCommitmentManifest::from_json(to_json(manifest, Layout::kIndented)), manifest);
}

// The state comes as a nine-element array. The repeated key b keeps its later value, k3, and the
// map is written sorted.
TEST(SyncEngineSnapshotJson, PinsKeepTheLaterKeyOfARepeatedSigner) {
  const SyncEngineSnapshot snapshot =
      SyncEngineSnapshot::from_json(R"({"state": [1, 2, null, null, 0, null, null, null, 3],)"
                                    R"( "tofu_signer_pins": {"b": "k1", "a": "k2", "b": "k3"}})");
  EXPECT_EQ(snapshot.tofu_signer_pins,
            (std::map<std::string, std::string>{{"a", "k2"}, {"b", "k3"}}));
  EXPECT_EQ(to_json(snapshot),
            R"({"state":{"local_head":1,"remote_head":2,"remote_cursor":0,"last_push":null,)"
            R"("last_pull":null,"pending_count":3},"tofu_signer_pins":{"a":"k2","b":"k3"}})");
}

// A document that must be refused, with the exact message expected, position included.
struct Refused {
  std::string text;
  std::string error;
};

class SyncEngineSnapshotRefused : public ::testing::TestWithParam<Refused> {};

// Prints the input on failure, so a mismatch shows which case it was.
TEST_P(SyncEngineSnapshotRefused, FailsWithMessageAndPosition) {
  EXPECT_EQ(parse_error_text([&] { SyncEngineSnapshot::from_json(GetParam().text); }),
            GetParam().error)
      << GetParam().text;
}

// The state that every document below starts with.
const std::string kState =
    "{\"state\": {\"local_head\": 1, \"remote_head\": 1, \"pending_count\": 0},\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncEngineSnapshotRefused,
    ::testing::Values(
        Refused{"{}", "missing field `state` at line 1 column 2"},
        Refused{"[]",
                "invalid length 0, expected struct SyncEngineSnapshot with 7 elements at "
                "line 1 column 2"},
        Refused{R"({"state": {"local_head": 1, "remote_head": 1, "pending_count": -1}})",
                "invalid value: integer `-1`, expected usize at line 1 column 65"},
        Refused{R"({"state": {"local_head": 1, "remote_head": 1, "remote_cursor": null}})",
                "invalid type: null, expected u64 at line 1 column 67"},
        Refused{R"({"state": {"local_head": 1, "remote_head": 1}})",
                "missing field `pending_count` at line 1 column 45"},
        Refused{R"({"state": [1, 1, null, null, 0, null, null, null]})",
                "invalid length 8, expected struct SyncState with 9 elements at line 1 column 49"},
        Refused{kState + R"("dead_letters": null})",
                "invalid type: null, expected a sequence at line 2 column 20"},
        Refused{kState + R"("tofu_signer_pins": [])",
                "invalid type: sequence, expected a map at line 2 column 20"},
        Refused{kState + R"("tofu_signer_pins": {"a": 1})",
                "invalid type: integer `1`, expected a string at line 2 column 27"},
        Refused{kState + R"("next_pull_cursor": "1"})",
                "invalid type: string \"1\", expected u64 at line 2 column 23"},
        Refused{kState + R"("attestations": [{"leaf_index": 4294967296})",
                "invalid value: integer `4294967296`, expected u32 at line 2 column 42"},
        Refused{kState + R"("attestations": [{"settled": 1})",
                "invalid type: integer `1`, expected a boolean at line 2 column 30"},
        Refused{kState + R"("attestations": [{"command_id": "c", "state_root": "r"}])",
                "missing field `leaf_hash` at line 2 column 55"},
        Refused{
            kState +
                R"("attestations": [["c", "r", null, null, null, "l", 1, 1, 1, true, 0, 1, []]])",
            "invalid length 13, expected struct CommandAttestation with 14 elements at line 2 "
            "column 75"},
        Refused{kState +
                    R"("manifests": [{"commitment_id": "c", "state_root": "r", "remote_head": 1,)"
                    R"( "signer_id": "s", "signature_scheme": "ed25519", "signer_public_key": "k",)"
                    R"( "signature": "x", "verified_at": "2024-05-01T00:00:00Z"}]})",
                "missing field `issued_at` at line 2 column 205"},
        Refused{kState + R"("confirmations": [{}, 1]})",
                "missing field `event_id` at line 2 column 20"},
        Refused{kState + R"("dead_letters": [{"event": 1}]})",
                "invalid type: integer `1`, expected struct SyncEvent at line 2 column 28"},
        Refused{kState + R"("state": {}})", "duplicate field `state` at line 2 column 7"}));

}  // namespace
}  // namespace veltrane::sync
