/*
 * Tests reading and writing SyncEvent as JSON. The reader takes the object form or a 17-element
 * array in member order, reads null as absent for optional members and skips unknown ones. The
 * writer uses one member order and writes a normalized id, a UTC timestamp and a key-sorted
 * payload. A parameterized suite pins the exact message, line and column that parse_error_text
 * returns for each refused input. Event lists are read element by element and refused with the
 * position of the first bad element.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "sync/event.h"
#include "sync/record_write.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using base::json::Layout;
using testing::parse_error_text;

// The lowercase hyphenated spelling the writer produces; the identity test expects every accepted
// spelling of this id to come back in this form.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Every member present, written the way the writer writes it.
const std::string kFullEvent =
    R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","sequence":3,)"
    R"("sequence_authority":"canonical_remote","event_type":"order.created",)"
    R"("entity_type":"order","entity_id":"o-1",)"
    R"("payload":{"a":[1,-2,1.5,true,null,"x"],"b":{}},"hash":"ab12","signature":"sig",)"
    R"("agent_signature_scheme":-1,"agent_signature_bundle":{"k":"v"},"command_id":"c-1",)"
    R"("base_version":0,"source_agent_id":"agent-9","agent_key_id":4294967295,)"
    R"("kernel":{"policy":{"domain":"orders","decision":"requires_approval","reason":"limit"},)"
    R"("budget":{"budget_id":"b-1","reserved_amount_minor":500,"currency":"EUR",)"
    R"("remaining_amount_minor":0}},"timestamp":"2024-05-01T12:00:00.120Z"})";

// Only the required members.
std::string minimal_event(const std::string& extra = "") {
  // Spaced input holding only the eight required members; extra goes in before the closing brace,
  // so it must start with a comma. Other tests cut out the 17 characters of "payload": null
  // followed by a comma and a space.
  return R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "sequence": 1, "event_type": "e", )"
         R"("entity_type": "t", "entity_id": "i", "payload": null, "hash": "h", )"
         R"("timestamp": "2024-05-01T12:00:00Z")" +
         extra + "}";
}

// The minimal event as written: sequence_authority defaults to local_outbox and signature is
// written as null, while the other absent optional members are left out.
const std::string kMinimalWritten =
    R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","sequence":1,)"
    R"("sequence_authority":"local_outbox","event_type":"e","entity_type":"t","entity_id":"i",)"
    R"("payload":null,"hash":"h","signature":null,"timestamp":"2024-05-01T12:00:00Z"})";

// The full event must come back byte for byte, so any change to member order, number spelling or
// fraction digits in the writer breaks this test.
TEST(SyncEventJson, FullEventRoundTrips) {
  const SyncEvent event = SyncEvent::from_json(kFullEvent);
  EXPECT_EQ(event.id.to_string(), kId);
  EXPECT_EQ(event.sequence, 3u);
  EXPECT_EQ(event.sequence_authority, SequenceAuthority::kCanonicalRemote);
  EXPECT_EQ(event.signature, "sig");
  EXPECT_EQ(event.agent_signature_scheme, -1);
  EXPECT_EQ(event.base_version, 0u);
  // 4294967295 is the largest u32, one below the 4294967296 that the refused cases reject.
  EXPECT_EQ(event.agent_key_id, 4294967295u);
  ASSERT_TRUE(event.kernel && event.kernel->policy && event.kernel->budget);
  EXPECT_EQ(event.kernel->policy->decision, PolicyDecision::kRequiresApproval);
  EXPECT_EQ(event.kernel->budget->remaining_amount_minor, 0u);
  // The .120 fraction reads as 120,000,000 nanoseconds and is written back with three digits.
  EXPECT_EQ(event.timestamp.subsec_nanos(), 120'000'000u);
  EXPECT_EQ(to_json(event), kFullEvent);
  // Indented output reads back to an equal event, so the layout changes only whitespace.
  EXPECT_EQ(SyncEvent::from_json(to_json(event, Layout::kIndented)), event);
}

TEST(SyncEventJson, ArrayFormReadsLikeTheObject) {
  // Elements follow member order; the kernel is an array of a policy array and a budget array, and
  // the payload's keys are in a different order from the object form but compare equal once read.
  const std::string array =
      R"(["0f8fad5b-d9cb-469f-a165-70867728950e", 3, "canonical_remote", "order.created",)"
      R"( "order", "o-1", {"b": {}, "a": [1, -2, 1.5, true, null, "x"]}, "ab12", "sig", -1,)"
      R"( {"k": "v"}, "c-1", 0, "agent-9", 4294967295,)"
      R"( [["orders", "requires_approval", "limit"], ["b-1", 500, "EUR", 0]],)"
      R"( "2024-05-01T12:00:00.120Z"])";
  EXPECT_EQ(SyncEvent::from_json(array), SyncEvent::from_json(kFullEvent));
  // Null stands for absent optional members.
  const std::string nulls =
      R"(["0f8fad5b-d9cb-469f-a165-70867728950e", 1, "local_outbox", "e", "t", "i", null, "h",)"
      R"( null, null, null, null, null, null, null, null, "2024-05-01T12:00:00Z"])";
  // Writing the event read from nulls gives the minimal object's text, so a null in an optional
  // position reads as absent.
  EXPECT_EQ(to_json(SyncEvent::from_json(nulls)), kMinimalWritten);
}

TEST(SyncEventJson, MinimalEventTakesDefaultsAndAbsences) {
  const SyncEvent event = SyncEvent::from_json(minimal_event());
  EXPECT_EQ(event.sequence_authority, SequenceAuthority::kLocalOutbox);
  EXPECT_TRUE(event.payload.is_null());
  EXPECT_EQ(to_json(event), kMinimalWritten);
  // Null reads as absent for the optional and omitted-when-absent members.
  const SyncEvent nulls = SyncEvent::from_json(minimal_event(
      R"(, "signature": null, "kernel": null, "agent_signature_bundle": null, "command_id": null,)"
      R"( "base_version": null, "agent_key_id": null, "agent_signature_scheme": null)"));
  // Explicit nulls and omitted members give equal events, so no separate null state survives a
  // round trip.
  EXPECT_EQ(nulls, event);
  EXPECT_EQ(to_json(nulls), kMinimalWritten);
}

// A kernel whose members are both null is kept as an empty KernelMetadata and written as {}, while
// an absent kernel is left out entirely.
TEST(SyncEventJson, EmptyKernelIsKeptApartFromNoKernel) {
  const SyncEvent event =
      SyncEvent::from_json(minimal_event(R"(, "kernel": {"policy": null, "budget": null})"));
  ASSERT_TRUE(event.kernel.has_value());
  EXPECT_EQ(*event.kernel, KernelMetadata{});
  // The kernel is written directly before timestamp.
  EXPECT_NE(to_json(event).find(R"("kernel":{},"timestamp")"), std::string::npos);
  // Surrounding whitespace is ignored, and a bare null reads as no kernel.
  EXPECT_EQ(KernelMetadata::from_json(" null "), std::nullopt);
  // A one-element kernel array and a two-element policy array are accepted here, while the refused
  // cases reject a one-element policy array and a two-element budget array.
  EXPECT_EQ(KernelMetadata::from_json(R"([["d", "denied"]])")->policy->decision,
            PolicyDecision::kDenied);
}

TEST(SyncEventJson, UnknownMembersAreSkippedAtEveryLevel) {
  // Unknown members are skipped at top level and inside the kernel, policy and budget objects,
  // whatever their shape; the unknown "future" is even given twice.
  const SyncEvent event = SyncEvent::from_json(minimal_event(
      R"(, "future": {"x": [1, {"y": null}]}, "future": 2,)"
      R"( "kernel": {"extra": [], "policy": {"domain": "d", "decision": "allowed", "z": {}},)"
      R"( "budget": {"budget_id": "b", "reserved_amount_minor": 1, "currency": "c", "q": 1}})"));
  const std::string written = to_json(event);
  // Skipped members do not appear in the written output.
  EXPECT_EQ(written.find("future"), std::string::npos);
  EXPECT_NE(written.find(R"("kernel":{"policy":{"domain":"d","decision":"allowed"},)"
                         R"("budget":{"budget_id":"b","reserved_amount_minor":1,"currency":"c"}})"),
            std::string::npos)
      << written;
}

TEST(SyncEventJson, EnumerationsAcceptTheOneMemberObjectForm) {
  // An enumeration written as a one-member object with a null value reads like the plain string; a
  // non-null value inside is refused, as the refused cases show.
  const SyncEvent event =
      SyncEvent::from_json(minimal_event(R"(, "sequence_authority": {"canonical_remote": null})"));
  EXPECT_EQ(event.sequence_authority, SequenceAuthority::kCanonicalRemote);
}

TEST(SyncEventJson, PayloadHoldsEachKeyOnceInKeyOrder) {
  // The hash is kept as given, even when it does not match the payload.
  const std::string text =
      R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "sequence": 1, "event_type": "e",)"
      R"( "entity_type": "t", "entity_id": "i", "hash": "not-the-hash",)"
      R"( "payload": {"z": 1, "b": 1, "a": {"y": [1e16, 100.0, 0.00012, -0.0]}, "b": 2},)"
      R"( "timestamp": "2024-05-01T12:00:00Z"})";
  const std::string written = to_json(SyncEvent::from_json(text));
  EXPECT_NE(written.find(R"("payload":{"a":{"y":[1e+16,100.0,0.00012,-0.0]},"b":2,"z":1},)"
                         R"("hash":"not-the-hash")"),
            std::string::npos)
      << written;
}

TEST(SyncEventJson, IdentityAndTimeAreNormalized) {
  // Braced upper case, a urn:uuid: prefix and the unhyphenated form are all written as the
  // lowercase hyphenated id; 14:30:00.5+02:00 becomes 12:30 UTC with the half second written as
  // .500.
  for (const char* id :
       {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
        "0F8FAD5BD9CB469FA16570867728950E"}) {
    const std::string text =
        R"({"id": ")" + std::string(id) +
        R"(", "sequence": 1, "event_type": "e", "entity_type": "t", "entity_id": "i",)"
        R"( "payload": null, "hash": "h", "timestamp": "2024-05-01T14:30:00.5+02:00"})";
    const std::string written = to_json(SyncEvent::from_json(text));
    EXPECT_EQ(written.rfind(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)", 0), 0u) << id;
    EXPECT_NE(written.find(R"("timestamp":"2024-05-01T12:30:00.500Z")"), std::string::npos);
  }
}

TEST(SyncRecordTime, AcceptedSpellings) {
  const base::Timestamp noon = *base::Timestamp::from_civil({2024, 5, 1, 12, 0, 0, 0});
  // Every spelling names noon UTC: lower-case t and z, a space separator, a UTC suffix in either
  // case, and 07:00 at an offset of -05:00.
  for (const char* text :
       {"2024-05-01T12:00:00Z", "2024-05-01t12:00:00z", "2024-05-01 12:00:00Z",
        "2024-05-01T12:00:00UTC", "2024-05-01T12:00:00utc", "2024-05-01T07:00:00-05:00"}) {
    const std::string json = R"({"id": ")" + std::string(kId) +
                             R"(", "sequence": 1, "event_type": "e", "entity_type": "t",)"
                             R"( "entity_id": "i", "payload": null, "hash": "h", "timestamp": ")" +
                             text + "\"}";
    EXPECT_EQ(SyncEvent::from_json(json).timestamp, noon) << text;
  }
}

// The writer uses the fewest of three, six or nine digits that hold the nanoseconds exactly:
// 1,500,000 needs six (.001500), 1 needs nine, and zero gives no fraction at all.
TEST(SyncRecordTime, FractionHasThreeSixOrNineDigits) {
  const struct {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "\"2024-05-01T12:00:00Z\""},
      {1'000'000, "\"2024-05-01T12:00:00.001Z\""},
      {1'500'000, "\"2024-05-01T12:00:00.001500Z\""},
      {1, "\"2024-05-01T12:00:00.000000001Z\""},
      {120'000'000, "\"2024-05-01T12:00:00.120Z\""},
  };
  for (const auto& c : cases) {
    std::string out;
    Writer writer(out);
    write_timestamp(writer, *base::Timestamp::from_civil({2024, 5, 1, 12, 0, 0, c.nanos}));
    EXPECT_EQ(out, c.text);
  }
}

TEST(SyncEventJson, TextIsEscapedOnlyWhereNeeded) {
  const std::string text =
      R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "sequence": 1, "event_type": "e",)"
      R"( "entity_type": "t", "entity_id": "\t\"\\\u001f\u00e9/\u007f", "payload": null,)"
      R"( "hash": "h", "timestamp": "2024-05-01T12:00:00Z"})";
  const std::string written = to_json(SyncEvent::from_json(text));
  EXPECT_NE(written.find("\"entity_id\":\"\\t\\\"\\\\\\u001f\xc3\xa9/\x7f\""), std::string::npos)
      << written;
}

TEST(SyncEventJson, IndentedLayout) {
  // Payload is cut from the template and supplied again through extra, after timestamp; the offset
  // found in the bare template fits the longer text because extra only adds at the end.
  const SyncEvent event = SyncEvent::from_json(
      minimal_event(R"(, "payload": {"a": 1, "b": []}, "kernel": {"policy": {"domain": "d",)"
                    R"( "decision": "denied"}}, "command_id": "c")")
          .replace(minimal_event().find(R"("payload": null, )"), 17, ""));
  // Two spaces per level and ": " after each key; an empty array stays [], and command_id and
  // kernel are written between signature and timestamp.
  EXPECT_EQ(to_json(event, Layout::kIndented),
            "{\n"
            "  \"id\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
            "  \"sequence\": 1,\n"
            "  \"sequence_authority\": \"local_outbox\",\n"
            "  \"event_type\": \"e\",\n"
            "  \"entity_type\": \"t\",\n"
            "  \"entity_id\": \"i\",\n"
            "  \"payload\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": []\n"
            "  },\n"
            "  \"hash\": \"h\",\n"
            "  \"signature\": null,\n"
            "  \"command_id\": \"c\",\n"
            "  \"kernel\": {\n"
            "    \"policy\": {\n"
            "      \"domain\": \"d\",\n"
            "      \"decision\": \"denied\"\n"
            "    }\n"
            "  },\n"
            "  \"timestamp\": \"2024-05-01T12:00:00Z\"\n"
            "}");
}

// One input paired with the exact message, line and column that reading it must fail with.
struct Refused {
  std::string text;
  std::string error;
};

class SyncEventRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SyncEventRefused, FailsWithMessageAndPosition) {
  // The input is printed on failure to show which case broke.
  EXPECT_EQ(parse_error_text([&] { SyncEvent::from_json(GetParam().text); }), GetParam().error)
      << GetParam().text;
}

// The faulty member comes first, on a line of its own, so that its column is easy to see.
std::string leading(const std::string& member) {
  return "{\n" + member + ",\n" + minimal_event().substr(1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncEventRefused,
    ::testing::Values(
        Refused{"\"x\"",
                "invalid type: string \"x\", expected struct SyncEvent at line 1 column 3"},
        Refused{"null", "invalid type: null, expected struct SyncEvent at line 1 column 4"},
        Refused{"", "EOF while parsing a value at line 1 column 0"},
        Refused{leading(R"("sequence_authority": null)"), "expected value at line 2 column 23"},
        Refused{leading(R"("sequence_authority": 1)"), "expected value at line 2 column 23"},
        Refused{leading(R"("sequence_authority": "remote")"),
                "unknown variant `remote`, expected `local_outbox` or `canonical_remote` at line "
                "2 column 30"},
        Refused{leading(R"("sequence_authority": {"remote": null})"),
                "unknown variant `remote`, expected `local_outbox` or `canonical_remote` at line "
                "2 column 31"},
        Refused{leading(R"("sequence_authority": {"local_outbox": 1})"),
                "invalid type: integer `1`, expected unit at line 2 column 40"},
        Refused{leading(R"("kernel": {"policy": {"domain": "d", "decision": "Allowed"}})"),
                "unknown variant `Allowed`, expected one of `allowed`, `denied`, "
                "`requires_approval` at line 2 column 58"},
        Refused{leading(R"("kernel": {"policy": {"domain": "d"}})"),
                "missing field `decision` at line 2 column 36"},
        Refused{leading(R"("kernel": {"budget": ["b", 1]})"),
                "invalid length 2, expected struct BudgetCheckpoint with 4 elements at line 2 "
                "column 29"},
        Refused{leading(R"("kernel": {"policy": ["d"]})"),
                "invalid length 1, expected struct PolicyCheckpoint with 3 elements at line 2 "
                "column 26"},
        Refused{leading(R"("kernel": "x")"),
                "invalid type: string \"x\", expected struct KernelMetadata at line 2 column 13"},
        Refused{leading(R"("agent_signature_scheme": 2147483648)"),
                "invalid value: integer `2147483648`, expected i32 at line 2 column 36"},
        Refused{leading(R"("agent_signature_scheme": -2147483649)"),
                "invalid value: integer `-2147483649`, expected i32 at line 2 column 37"},
        Refused{leading(R"("agent_key_id": 4294967296)"),
                "invalid value: integer `4294967296`, expected u32 at line 2 column 26"},
        Refused{leading(R"("base_version": -1)"),
                "invalid value: integer `-1`, expected u64 at line 2 column 18"},
        Refused{leading(R"("base_version": 1.0)"),
                "invalid type: floating point `1.0`, expected u64 at line 2 column 19"},
        Refused{leading(R"("base_version": [1])"),
                "invalid type: sequence, expected u64 at line 2 column 16"},
        Refused{leading(R"("signature": {"s": 1})"),
                "invalid type: map, expected a string at line 2 column 13"},
        Refused{leading(R"("id": 7)"),
                "invalid type: integer `7`, expected a formatted UUID string at line 2 column 7"},
        Refused{leading(R"("timestamp": 20240501)"),
                "invalid type: integer `20240501`, expected an RFC 3339 formatted date and time "
                "string at line 2 column 21"},
        Refused{leading(R"("timestamp": "2024-05-01T12:00:00")"),
                "premature end of input at line 2 column 34"},
        Refused{leading(R"("id": "0f8fad5b-d9cb-469f-a165-70867728950e")"),
                "duplicate field `id` at line 3 column 4"},
        Refused{leading(R"("hash": null)"),
                "invalid type: null, expected a string at line 2 column 12"},
        Refused{leading(R"("sequence": 1, "sequence": 1)"),
                "duplicate field `sequence` at line 2 column 25"},
        Refused{minimal_event().replace(minimal_event().find(R"("payload": null, )"), 17, ""),
                "missing field `payload` at line 1 column " +
                    std::to_string(minimal_event().size() - 17)},
        Refused{R"({"sequence": 1, "payload": 1})", "missing field `id` at line 1 column 29"},
        Refused{R"(["0f8fad5b-d9cb-469f-a165-70867728950e", 1, "local_outbox", "e", "t", "i",)"
                R"( null, "h", null, null, null, null, null, null, null, null])",
                "invalid length 16, expected struct SyncEvent with 17 elements at line 1 column "
                "133"},
        Refused{minimal_event() + ",", "trailing characters at line 1 column " +
                                           std::to_string(minimal_event().size() + 1)},
        Refused{leading(R"("payload": {"a": 1,})"), "trailing comma at line 2 column 20"}));

// A repeated known member is refused in the suite above, but a repeated unknown member is skipped
// without error.
TEST(SyncEventJson, UnknownKeyGivenTwiceIsNotAnError) {
  EXPECT_EQ(SyncEvent::from_json(minimal_event(R"(, "x": 1, "x": 2)")),
            SyncEvent::from_json(minimal_event()));
}

// Both elements read and write back in order, with elements joined by a bare comma. An empty list
// is [] even when indented. A bad element fails the read with its column in the whole list, and a
// top-level object is refused at column 0.
TEST(SyncEventList, ReadsEveryElementOrFailsWhole) {
  const std::string list = "[" + minimal_event() + ", " + kFullEvent + "]";
  const auto events = read_sync_event_list_json(list);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], SyncEvent::from_json(kFullEvent));
  EXPECT_EQ(to_json(events), "[" + kMinimalWritten + "," + kFullEvent + "]");
  EXPECT_EQ(to_json(std::vector<SyncEvent>{}, Layout::kIndented), "[]");
  EXPECT_EQ(parse_error_text([] { read_sync_event_list_json(R"([{"id": 1}])"); }),
            "invalid type: integer `1`, expected a formatted UUID string at line 1 column 9");
  EXPECT_EQ(parse_error_text([] { read_sync_event_list_json("{}"); }),
            "invalid type: map, expected a sequence at line 1 column 0");
}

}  // namespace
}  // namespace veltrane::sync
