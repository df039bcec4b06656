/*
 * Tests reading and writing the results of a push: PushConfirmation, PushRejection and DeadLetter.
 * Each reads from an object and, where tested, an array form, and is written in a fixed member
 * order with absent members left out. A confirmation without event_timestamp takes the time from
 * the clock passed to from_json, and once written that time stays with the record. A parameterized
 * suite pins the error message and position for each refused input, and a confirmation list is
 * read through a base::json::Reader supplied by the caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json_reader.h"
#include "sync/push_outcome.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using base::json::Layout;
using testing::parse_error_text;

// The minimal event as the writer spells it; it checks the event nested in a dead letter and gives
// the width that error columns are offset by.
const std::string kEvent =
    R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","sequence":1,)"
    R"("sequence_authority":"local_outbox","event_type":"e","entity_type":"t","entity_id":"i",)"
    R"("payload":null,"hash":"h","signature":null,"timestamp":"2024-05-01T12:00:00Z"})";

// The event_timestamp holds 1,500 nanoseconds and so needs all nine fraction digits;
// local_sequence 0 is written, which keeps zero apart from absent.
const std::string kFullConfirmation =
    R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","command_id":"c-1",)"
    R"("event_type":"e","entity_type":"t","entity_id":"i","local_sequence":0,)"
    R"("remote_sequence":42,"hash":"h","source_agent_id":"agent-1",)"
    R"("kernel":{"budget":{"budget_id":"b","reserved_amount_minor":1,"currency":"USD"}},)"
    R"("event_timestamp":"2024-05-01T12:00:00.000001500Z","receipt":"r-9",)"
    R"("confirmed_at":"2024-05-01T12:00:01Z"})";

// The required members only.
const std::string kMinimalConfirmation =
    R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","event_type":"e","entity_type":"t",)"
    R"("entity_id":"i","remote_sequence":42,"hash":"h","confirmed_at":"2024-05-01T12:00:01Z"})";

TEST(PushConfirmationJson, RoundTripsEveryMember) {
  const PushConfirmation confirmation = PushConfirmation::from_json(kFullConfirmation);
  EXPECT_EQ(confirmation.local_sequence, 0u);
  EXPECT_EQ(confirmation.remote_sequence, 42u);
  EXPECT_EQ(confirmation.receipt, "r-9");
  // The exact text comes back, so member order and absent handling must not drift.
  EXPECT_EQ(to_json(confirmation), kFullConfirmation);
  EXPECT_EQ(PushConfirmation::from_json(to_json(confirmation, Layout::kIndented)), confirmation);
}

TEST(PushConfirmationJson, MissingEventTimestampIsTheTimeOfReading) {
  // The 6,000,000 nanoseconds in now are written with three digits as .006.
  const base::Timestamp now = *base::Timestamp::from_civil({2025, 1, 2, 3, 4, 5, 6'000'000});
  base::FixedClock clock(now);
  // The clock is passed in, so the missing event_timestamp is filled from it and the result can be
  // checked exactly.
  const PushConfirmation confirmation = PushConfirmation::from_json(kMinimalConfirmation, clock);
  EXPECT_EQ(confirmation.event_timestamp, now);
  EXPECT_EQ(confirmation.local_sequence, std::nullopt);
  const std::string written = to_json(confirmation);
  EXPECT_EQ(
      written,
      R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","event_type":"e",)"
      R"("entity_type":"t","entity_id":"i","remote_sequence":42,"hash":"h",)"
      R"("event_timestamp":"2025-01-02T03:04:05.006Z","confirmed_at":"2024-05-01T12:00:01Z"})");
  // Once written, the time is the record's own.
  clock.advance_seconds(60);
  EXPECT_EQ(PushConfirmation::from_json(written, clock).event_timestamp, now);
}

TEST(PushConfirmationJson, NullsForAbsentMembersAndDefaultedTime) {
  // The closing brace is cut off so the four optional members can be added as explicit nulls, each
  // of which reads as absent.
  const PushConfirmation confirmation = PushConfirmation::from_json(
      kMinimalConfirmation.substr(0, kMinimalConfirmation.size() - 1) +
      R"(,"kernel":null,"receipt":null,"command_id":null,"local_sequence":null})");
  EXPECT_EQ(confirmation.kernel, std::nullopt);
  EXPECT_EQ(confirmation.receipt, std::nullopt);
  // event_timestamp may be missing, but an explicit null is refused rather than taken as missing.
  EXPECT_EQ(parse_error_text([] { PushConfirmation::from_json(R"({"event_timestamp": null})"); }),
            "invalid type: null, expected an RFC 3339 formatted date and time string at line 1 "
            "column 24");
}

TEST(PushRejectionJson, WritesOnlyWhatIsPresent) {
  const PushRejection bare =
      PushRejection::from_json(R"({"event_id": "0f8fad5b-d9cb-469f-a165-70867728950e"})");
  // With only event_id present, only event_id is written, in either layout.
  EXPECT_EQ(to_json(bare), R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  EXPECT_EQ(to_json(bare, Layout::kIndented),
            "{\n  \"event_id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\"\n}");
  const PushRejection nulls = PushRejection::from_json(
      R"({"event_id": "0f8fad5b-d9cb-469f-a165-70867728950e", "code": null, "reason": null,)"
      R"( "retryable": null})");
  // Explicit nulls compare equal to omitted members.
  EXPECT_EQ(nulls, bare);
  const std::string full =
      R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","code":"stale","reason":"old",)"
      R"("retryable":false})";
  const PushRejection rejection = PushRejection::from_json(full);
  // retryable false is a present value, so it is written, unlike an absent one.
  EXPECT_EQ(rejection.retryable, false);
  EXPECT_EQ(to_json(rejection), full);
  // A one-element array reads as the bare rejection, although the refused suite rejects an empty
  // array.
  EXPECT_EQ(PushRejection::from_json(R"(["0f8fad5b-d9cb-469f-a165-70867728950e"])"), bare);
}

TEST(DeadLetterJson, RoundTripsWithTheWholeEvent) {
  const std::string minimal_event =
      R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "sequence": 1, "event_type": "e",)"
      R"( "entity_type": "t", "entity_id": "i", "payload": null, "hash": "h",)"
      R"( "timestamp": "2024-05-01T12:00:00Z"})";
  // Members may come in any order (rejected_at first here) but are written as event, rejection and
  // rejected_at; the nested event takes the same defaults as one read on its own.
  const DeadLetter dead_letter = DeadLetter::from_json(
      R"({"rejected_at": "2024-05-01T12:00:02Z", "rejection": {"event_id":)"
      R"( "0f8fad5b-d9cb-469f-a165-70867728950e", "retryable": false}, "event": )" +
      minimal_event + "}");
  EXPECT_EQ(dead_letter.event.sequence_authority, SequenceAuthority::kLocalOutbox);
  const std::string written = to_json(dead_letter);
  EXPECT_EQ(written, R"({"event":)" + kEvent +
                         R"(,"rejection":{"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                         R"("retryable":false},"rejected_at":"2024-05-01T12:00:02Z"})");
  EXPECT_EQ(DeadLetter::from_json(to_json(dead_letter, Layout::kIndented)), dead_letter);
}

// Wrappers sharing one signature, so each refused case can name the reader it runs.
void read_confirmation(const std::string& text) {
  PushConfirmation::from_json(text);
}
void read_rejection(const std::string& text) {
  PushRejection::from_json(text);
}
void read_dead_letter(const std::string& text) {
  DeadLetter::from_json(text);
}

struct Refused {
  // Which reader to run on text.
  void (*read)(const std::string&);
  std::string text;
  std::string error;
};

class PushOutcomeRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(PushOutcomeRefused, FailsWithMessageAndPosition) {
  const Refused& c = GetParam();
  EXPECT_EQ(parse_error_text([&] { c.read(c.text); }), c.error) << c.text;
}

// For the missing rejected_at the column is the text's full length: 10 characters before the event
// and 68 after it, so the error points at the last closing brace. A UUID error gives its position
// inside the string in the message and the JSON column after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushOutcomeRefused,
    ::testing::Values(
        Refused{
            read_dead_letter,
            R"({"event": )" + kEvent +
                R"(, "rejection": {"event_id": )"
                R"("0f8fad5b-d9cb-469f-a165-70867728950e"}})",
            "missing field `rejected_at` at line 1 column " + std::to_string(kEvent.size() + 78)},
        Refused{read_dead_letter, R"({"event": {"id": 1}, "rejected_at": 1})",
                "invalid type: integer `1`, expected a formatted UUID string at line 1 column 18"},
        Refused{read_dead_letter, R"([[], {}, "2024-05-01T12:00:00Z"])",
                "invalid length 0, expected struct SyncEvent with 17 elements at line 1 column 3"},
        Refused{read_dead_letter, R"("x")",
                "invalid type: string \"x\", expected struct DeadLetter at line 1 column 3"},
        Refused{read_rejection, R"({"code": "x"})", "missing field `event_id` at line 1 column 13"},
        Refused{read_rejection,
                R"({"event_id": "0f8fad5b-d9cb-469f-a165-70867728950e", "retryable": 0})",
                "invalid type: integer `0`, expected a boolean at line 1 column 67"},
        Refused{read_rejection, R"({"event_id": "nil", "code": "x"})",
                "UUID parsing failed: invalid character 'n' at position 1 at line 1 column 18"},
        Refused{read_rejection, "[]",
                "invalid length 0, expected struct PushRejection with 4 elements at line 1 "
                "column 2"},
        Refused{read_confirmation,
                kMinimalConfirmation.substr(0, kMinimalConfirmation.find(R"(,"hash")")) + "}",
                "missing field `hash` at line 1 column 123"},
        Refused{read_confirmation, R"({"event_type": "e", "remote_sequence": -5})",
                "invalid value: integer `-5`, expected u64 at line 1 column 41"},
        Refused{read_confirmation, R"({"kernel": {"budget": {}}})",
                "missing field `budget_id` at line 1 column 24"},
        Refused{read_confirmation, R"([])",
                "invalid length 0, expected struct PushConfirmation with 13 elements at line 1 "
                "column 2"}));

TEST(PushOutcomeLists, ReadElementByElement) {
  // The two confirmations are read from one Reader supplied by the caller and written back as
  // before.
  const std::string list = "[" + kMinimalConfirmation + "," + kFullConfirmation + "]";
  base::json::Reader reader(list);
  const std::vector<PushConfirmation> confirmations = read_push_confirmation_list_json(reader);
  ASSERT_EQ(confirmations.size(), 2u);
  EXPECT_EQ(to_json(confirmations[1]), kFullConfirmation);
  const std::string missing_hash =
      kMinimalConfirmation.substr(0, kMinimalConfirmation.find(R"(,"hash")")) + "}";
  const std::string bad_list = "[" + kFullConfirmation + "," + missing_hash + "]";
  base::json::Reader bad(bad_list);
  // The error column counts through the whole list: the full confirmation, the opening bracket and
  // the comma, then the bad element up to its closing brace.
  EXPECT_EQ(parse_error_text([&] { read_push_confirmation_list_json(bad); }),
            "missing field `hash` at line 1 column " +
                std::to_string(kFullConfirmation.size() + 2 + missing_hash.size()));
  // An empty list writes as [].
  EXPECT_EQ(to_json(std::vector<PushConfirmation>{}), "[]");
}

}  // namespace
}  // namespace veltrane::sync
