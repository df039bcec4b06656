/*
 * Tests SequencerHttpTransport against a scripted FakeSequencer, and tests the ingest, head and
 * pull response decoders directly. Each wire test scripts replies per path and makes one or a few
 * transport calls. It then checks the recorded requests (target, method, headers, body) or the
 * exact SyncError text. The encoding tests cover the ingest body's field order and optional
 * fields, the choice of auth header, URL building, and refusals raised before any request goes
 * out. The decoder tests feed camelCase, snake_case and positional-array replies as well as
 * malformed ones, and match the resulting errors by text.
 */
#include <gtest/gtest.h>

#include "engine_fixtures.h"
#include "fakes/fake_sequencer.h"
#include "fakes/tls_server.h"
#include "sync/event_hash.h"
#include "sync/sequencer_http.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using std::chrono::milliseconds;
using testing::event;
using testing::id;
using testing::sync_error_text;
using veltrane::testing::FakeReply;
using veltrane::testing::FakeSequencer;

// The smallest pull reply a test can script when only the request matters: no events and no
// further page.
constexpr std::string_view kPullOk = "{\"events\":[],\"hasMore\":false}";

// The store id contains a space, so the URL tests can see it sent as '+'. The trailing 7 appears
// as agent_key_id in the ingest body.
SequencerHttpTransport::Identity identity(const FakeSequencer& server,
                                          std::optional<std::string> api_key = std::nullopt,
                                          std::optional<std::string> bearer = std::nullopt) {
  return {server.base_url(), "agent", "t1", "s 1", std::move(api_key), std::move(bearer), 7};
}

SequencerHttpTransport transport_for(const FakeSequencer& server,
                                     SequencerHttpSettings settings = {}) {
  return SequencerHttpTransport(identity(server), settings);
}

// Returns the message of the transport-kind SyncError that run is expected to throw.
std::string transport_error(const std::function<void()>& run) {
  return sync_error_text(run, SyncErrorKind::kTransport);
}

// The expected body fixes the key order, carries "agent" twice (as agentId and source_agent_id),
// and hashes the payload from its normalized form. It also renders created_at with an explicit
// +00:00 offset.
TEST(SequencerWire, IngestBodyCarriesTheWireFormOfEachEvent) {
  FakeSequencer server;
  SequencerHttpTransport transport = transport_for(server);
  SyncEvent plain = event(1);
  // The payload keys are given out of order, so the expected body can show them sorted, with 100.0
  // and the tab escape kept as written.
  plain.payload = base::json::parse("{\"b\":1,\"a\":[100.0,\"x\\ty\"]}").normalized();
  const std::string hash = event_payload_hash_hex(plain.payload);
  EXPECT_EQ(transport.ingest_body({plain}),
            "{\"agentId\":\"agent\",\"events\":[{\"event_id\":\"" + id(1).to_string() +
                "\",\"tenant_id\":\"t1\",\"store_id\":\"s 1\",\"entity_type\":\"order\","
                "\"entity_id\":\"7\",\"event_type\":\"order.updated\",\"qob_version\":1,"
                "\"payload\":{\"a\":[100.0,\"x\\ty\"],\"b\":1},\"payload_kind\":0,"
                "\"payload_plain_hash\":\"" +
                hash + "\",\"payload_cipher_hash\":\"" + std::string(64, '0') +
                "\",\"agent_key_id\":7,\"agent_signature\":\"sig\","
                "\"source_agent_id\":\"agent\",\"created_at\":\"2024-05-01T12:00:01+00:00\"}]}");

  // This event sets every optional field, to check that each is written in the order the test
  // spells out. The second argument of 5'000'000 to at() comes out as .005 in created_at.
  SyncEvent full = event(2, "7", "cmd");
  full.timestamp = testing::at(0, 5'000'000);
  full.agent_key_id = 3;
  full.source_agent_id = "other";
  // A scheme of -1 and a null bundle are still written out, as the expected substring shows.
  full.agent_signature_scheme = -1;
  full.agent_signature_bundle = base::json::Value();
  full.base_version = 4;
  full.kernel = KernelMetadata{std::nullopt, BudgetCheckpoint{"b1", 5, "USD", std::nullopt}};
  const std::string body = transport.ingest_body({full});
  // command_id, when present, sits between event_id and tenant_id.
  EXPECT_NE(body.find("\"command_id\":\"cmd\",\"tenant_id\""), std::string::npos) << body;
  EXPECT_NE(
      body.find("\"agent_key_id\":3,\"agent_signature\":\"sig\",\"agent_signature_scheme\":-1,"
                "\"agent_signature_bundle\":null,\"source_agent_id\":\"other\","
                "\"base_version\":4,\"kernel\":{\"budget\":{\"budget_id\":\"b1\","
                "\"reserved_amount_minor\":5,\"currency\":\"USD\"}},"
                "\"created_at\":\"2024-05-01T12:00:00.005+00:00\"}"),
      std::string::npos)
      << body;
}

// Validation runs over the whole batch first. The valid first event does not get the push through,
// and the server records no request for either refusal.
TEST(SequencerWire, EventsThatCannotBeSentAreRefusedBeforeAnythingIsSent) {
  FakeSequencer server;
  SequencerHttpTransport transport = transport_for(server);
  SyncEvent unsigned_event = event(2);
  unsigned_event.signature.reset();
  EXPECT_EQ(sync_error_text(
                [&] {
                  transport.push({event(1), testing::remote_event(2, 5)});
                },
                SyncErrorKind::kInvalidEvent),
            "invalid event: cannot push a canonical remote event back to the sequencer");
  EXPECT_EQ(sync_error_text(
                [&] {
                  transport.push({event(1), unsigned_event});
                },
                SyncErrorKind::kInvalidEvent),
            "invalid event: event " + id(2).to_string() +
                " is missing an agent signature required for sequencer push");
  // Neither refused push reached the server.
  EXPECT_TRUE(server.requests().empty());
}

// The rows show the following. A key starting with the case-sensitive prefix vs_ goes in x-api-key
// and wins over a bearer token. Any other key, including "vs" and keys with a tab, is sent as a
// Bearer authorization. A bearer token is used only when there is no key. With neither, no auth
// header is sent.
TEST(SequencerWire, AuthenticationHeaderFollowsTheKeyPrefix) {
  struct Case {
    std::optional<std::string> api_key, bearer;
    std::optional<std::string> x_api_key, authorization;
  };
  const Case cases[] = {
      {"vs_", std::nullopt, "vs_", std::nullopt},
      {"vs_live", "token", "vs_live", std::nullopt},
      {"vs", std::nullopt, std::nullopt, "Bearer vs"},
      {"VS_live", std::nullopt, std::nullopt, "Bearer VS_live"},
      {"a\tb", std::nullopt, std::nullopt, "Bearer a\tb"},
      {std::nullopt, "token", std::nullopt, "Bearer token"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // A new server for each row, so requests().at(0) is that row's only request.
  for (const Case& c : cases) {
    FakeSequencer server;
    server.script("/api/v1/events", FakeSequencer::json(200, kPullOk));
    SequencerHttpTransport transport(identity(server, c.api_key, c.bearer));
    // pull_page is called only to cause one request; its result is not checked.
    transport.pull_page(0, 1);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("x-api-key"), c.x_api_key);
    EXPECT_EQ(request.header("authorization"), c.authorization);
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_FALSE(request.header("user-agent"));
  }
}

// A line feed cannot go in a header value, so the call fails before anything is sent. Neither the
// error text nor debug_string may contain the key. debug_string still shows that a key is set.
TEST(SequencerWire, AKeyWithALineFeedIsRefusedWithNothingSentAndNotShown) {
  FakeSequencer server;
  SequencerHttpTransport transport(identity(server, "secret\nkey"));
  const std::string text = transport_error([&] { transport.head(); });
  EXPECT_TRUE(text.starts_with("transport error: sequencer request failed: ")) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(transport.debug_string().find("secret"), std::string::npos);
  EXPECT_NE(transport.debug_string().find("api_key: Some(<redacted>)"), std::string::npos);
}

// A path in the base URL stays in front of each API path.
TEST(SequencerWire, QueriesAndPathsJoinTheBaseUrl) {
  FakeSequencer server;
  server.script("/prefix/api/v1/events", FakeSequencer::json(200, kPullOk));
  server.script("/prefix/api/v1/head", FakeSequencer::json(200, "{}"));
  SequencerHttpTransport::Identity who = identity(server);
  who.base_url += "/prefix";
  SequencerHttpTransport transport(who);
  // pull_page asks for the events after its cursor, so 41 goes out as from=42. pull sends from
  // unchanged, even at the largest uint64_t.
  transport.pull_page(41, 100);
  const PulledEvents plain = transport.pull(18446744073709551615u, 0);
  // kPullOk has no head field, so remote_head falls back to the from value that was asked for.
  EXPECT_EQ(plain.remote_head, 18446744073709551615u);
  transport.head();
  const auto requests = server.requests();
  EXPECT_EQ(requests[0].target,
            "/prefix/api/v1/events?tenant_id=t1&store_id=s+1&from=42&limit=100");
  EXPECT_EQ(requests[1].target,
            "/prefix/api/v1/events?tenant_id=t1&store_id=s+1&from=18446744073709551615&limit=0");
  EXPECT_EQ(requests[2].target, "/prefix/api/v1/head?tenant_id=t1&store_id=s+1");
  // head is a GET that carries only the tenant and store query.
  EXPECT_EQ(requests[2].method, "GET");
}

// A non-2xx reply becomes an error made of the status code, its reason phrase (or <unknown status
// code>) and the body. An invalid byte is replaced, a long body is cut short with a marker, and a
// redirect is reported rather than followed.
TEST(SequencerWire, FailedStatusesEchoTheirBody) {
  struct Case {
    FakeReply reply;
    std::string text;
  };
  // 1023 single-byte characters, then a two-byte sequence and more text. The expected text keeps
  // only the 1023 leading bytes and ends with a three-byte marker.
  const std::string long_body = std::string(1023, 'x') + "\xC3\xA9" + "tail";
  const Case cases[] = {
      {FakeSequencer::json(404, "no such store"), "404 Not Found no such store"},
      {FakeSequencer::json(503, ""), "503 Service Unavailable "},
      {FakeSequencer::json(599, "odd"), "599 <unknown status code> odd"},
      {FakeSequencer::json(500, "bad \xff byte"),
       "500 Internal Server Error bad \xEF\xBF\xBD byte"},
      {FakeSequencer::json(500, long_body),
       "500 Internal Server Error " + std::string(1023, 'x') + "\xE2\x80\xA6"},
      {FakeSequencer::redirect("http://127.0.0.1:1/elsewhere"), "302 Found moved"},
  };
  for (const Case& c : cases) {
    FakeSequencer server;
    server.script("/api/v1/head", c.reply);
    SequencerHttpTransport transport = transport_for(server);
    EXPECT_EQ(transport_error([&] { transport.head(); }),
              "transport error: sequencer request failed: " + c.text);
    EXPECT_EQ(server.requests().size(), 1u);  // no redirect followed
  }
}

// Any occurrence of the configured key in an echoed body is replaced by <redacted> before it
// reaches the error text.
TEST(SequencerWire, AnEchoedBodyNeverShowsTheCredential) {
  FakeSequencer server;
  server.script("/api/v1/head", FakeSequencer::json(401, "key vs_secret refused"));
  SequencerHttpTransport transport(identity(server, "vs_secret"));
  EXPECT_EQ(transport_error([&] { transport.head(); }),
            "transport error: sequencer request failed: 401 Unauthorized key <redacted> refused");
}

// The settings are a 1.5 s timeout and a 1024-byte body cap. A body that stalls after the status,
// a body cut off early, and a 2000-plus byte body all fail while the body is read. An empty 200
// body is read but is not valid JSON.
TEST(SequencerWire, SlowCutShortAndOversizedBodiesFail) {
  SequencerHttpSettings settings;
  settings.timeout = milliseconds(1500);
  settings.max_body_bytes = 1024;
  struct Case {
    FakeReply reply;
    std::string text;
  };
  const Case cases[] = {
      {FakeSequencer::status_then_silence(200),
       "failed to decode sequencer head response: request or response body error"},
      {FakeSequencer::cut_short("{\"headSequence\":1", 100),
       "failed to decode sequencer head response: request or response body error"},
      {FakeSequencer::json(200, "{\"stateRoot\":\"" + std::string(2000, 'a') + "\"}"),
       "failed to decode sequencer head response: request or response body error"},
      {FakeSequencer::json(200, ""),
       "failed to decode sequencer head response: error decoding response body"},
  };
  for (const Case& c : cases) {
    FakeSequencer server;
    server.script("/api/v1/head", c.reply);
    SequencerHttpTransport transport = transport_for(server, settings);
    EXPECT_EQ(transport_error([&] { transport.head(); }), "transport error: " + c.text);
  }
  // This reply makes the request itself time out, which is reported as a request failure rather
  // than a decode failure.
  FakeSequencer silent;
  silent.script("/api/v1/head", FakeReply{"", true});
  SequencerHttpTransport transport = transport_for(silent, settings);
  const std::string text = transport_error([&] { transport.head(); });
  EXPECT_TRUE(text.starts_with("transport error: sequencer request failed: request timed out"))
      << text;
}

// The self-signed certificate is rejected during the handshake. The error names a TLS failure and
// mentions the certificate.
TEST(SequencerWire, HttpsToASelfSignedPeerIsRefused) {
  veltrane::testing::SelfSignedTlsServer server;
  SequencerHttpTransport transport({server.url(""), "a", "t", "s", "vs_key", {}, 0});
  const std::string text = transport_error([&] { transport.head(); });
  EXPECT_TRUE(text.starts_with("transport error: sequencer request failed: TLS failure: ")) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  // Reached and refused: no request, so no API key, went over the connection.
  EXPECT_GT(server.connections(), 0u);
  EXPECT_EQ(server.application_data(), "");
}

// The three replies to /health are served one per call, in script order. A 204 with no body
// passes, a 200 whose body is cut short also passes, and a 503 fails with its body echoed.
TEST(SequencerWire, HealthcheckAcceptsAny2xx) {
  FakeSequencer server;
  server.script("/health", FakeSequencer::json(204, ""));
  server.script("/health", FakeSequencer::cut_short("ok", 50));  // the body is not wanted
  server.script("/health", FakeSequencer::json(503, "down"));
  SequencerHttpTransport transport = transport_for(server);
  EXPECT_NO_THROW(transport.healthcheck());
  EXPECT_NO_THROW(transport.healthcheck());
  EXPECT_EQ(transport_error([&] { transport.healthcheck(); }),
            "transport error: sequencer request failed: 503 Service Unavailable down");
}

// A base URL with a space cannot be parsed. The error names the endpoint path that was being
// built.
TEST(SequencerWire, EndpointThatDoesNotParseNamesThePath) {
  SequencerHttpTransport transport({"http://exa mple", "a", "t", "s", {}, {}, 0});
  const std::string text = transport_error([&] { transport.head(); });
  EXPECT_TRUE(
      text.starts_with("transport error: failed to build sequencer endpoint `/api/v1/head`: "))
      << text;
}

// Goes through SyncEngine::push. The receipt names the event by its simple-form id, yet it is
// still matched to the outbox event.
TEST(SequencerWire, PushOverTheWireSettlesTheOutbox) {
  FakeSequencer server;
  server.script("/api/v1/qob/events/ingest",
                FakeSequencer::json(200,
                                    "{\"eventsAccepted\":1,\"headSequence\":5,\"receipts\":"
                                    "[{\"event_id\":\"" +
                                        id(1).simple() +
                                        "\",\"sequence_number\":5,\"receipt_hash\":\"rh\"}]}"));
  SequencerHttpTransport transport = transport_for(server);
  auto engine = SyncEngine::open(testing::config());
  engine->outbox().append(event(1));
  const PushResult result = engine->push(transport);
  EXPECT_EQ(result.acknowledgements, (std::vector<PushAcknowledgement>{{id(1), 5, "rh"}}));
  // The receipt hash from the reply is stored as the event's confirmation in the engine.
  EXPECT_EQ(engine->confirmation_for_event(id(1))->receipt, "rh");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("content-type"), "application/json");
  // The bytes sent are exactly what ingest_body builds for the same event.
  EXPECT_EQ(request.body, transport.ingest_body({event(1)}));
}

// Decoders.

std::vector<SyncEvent> batch(std::initializer_list<std::uint8_t> ns) {
  // The local batch the decoders match receipts and rejections against, one fixture event per
  // number, in order.
  std::vector<SyncEvent> out;
  for (std::uint8_t n : ns) out.push_back(event(n));
  return out;
}

// Decoder failures are transport-kind errors too, so this is the same check under a name that
// shows the intent.
std::string decode_error(const std::function<void()>& run) {
  return transport_error(run);
}

// An ingest reply can acknowledge events by explicit receipts, or by an accepted count plus a
// start sequence.
TEST(IngestDecoder, AcknowledgementsFromReceiptsOrCounts) {
  const std::string e1 = id(1).to_string(), e2 = id(2).to_string(), e3 = id(3).to_string();
  // An empty object decodes to an empty result, not an error.
  PushResult r = decode_ingest_response("{}", batch({1}));
  EXPECT_EQ(r, PushResult{});
  // Only receipts that carry a sequence number become acknowledgements, so e2's bare receipt is
  // dropped. sequenceEnd sets remote_head to 17.
  r = decode_ingest_response(
      "{\"eventsAccepted\":2,\"sequenceEnd\":17,\"receipts\":[{\"eventId\":\"" + e1 +
          "\",\"sequenceNumber\":4,\"batchId\":\"b\"},{\"eventId\":\"" + e2 + "\"}]}",
      batch({1, 2}));
  EXPECT_EQ(r.remote_head, 17u);
  EXPECT_EQ(r.acknowledgements, (std::vector<PushAcknowledgement>{{id(1), 4, "b"}}));
  // Counts: the rejected event is skipped, the others numbered from sequenceStart.
  const std::string counts =
      "{\"eventsAccepted\":2,\"sequence_start\":41,\"headSequence\":50,"
      "\"rejections\":[{\"event_id\":\"" +
      base::Uuid(id(1)).simple() +
      "\",\"error_code\":\"E\",\"message\":\"m\",\"retryable\":false}]";
  // The rejection names event 1 in simple form and still matches. receipt.batch_id labels the
  // counted acknowledgements ahead of the top-level batchId.
  r = decode_ingest_response(counts + ",\"receipt\":{\"batch_id\":\"rb\"},\"batchId\":\"top\"}",
                             batch({1, 2, 3}));
  EXPECT_EQ(r.acknowledgements,
            (std::vector<PushAcknowledgement>{{id(2), 41, "rb"}, {id(3), 42, "rb"}}));
  EXPECT_EQ(r.rejections, (std::vector<PushRejection>{{id(1), "E", "m", false}}));
  // Without a receipt object, the top-level batchId labels the acknowledgements.
  r = decode_ingest_response(counts + ",\"batchId\":\"top\"}", batch({1, 2, 3}));
  EXPECT_EQ(r.acknowledgements[0].receipt, "top");
  // With only events 1 and 2 local and event 1 rejected, a single event is left to match two
  // accepted ones, so decoding fails.
  EXPECT_EQ(
      decode_error([&] {
        decode_ingest_response(counts + "}", batch({1, 2}));
      }),
      "transport error: sequencer accepted 2 events but only 1 local events could be matched");
  // An accepted count with no rejections and no start sequence sets accepted but yields no
  // acknowledgements.
  r = decode_ingest_response("{\"eventsAccepted\":3}", batch({1, 2, 3}));
  EXPECT_EQ(r.accepted, 3u);
  EXPECT_TRUE(r.acknowledgements.empty());
  // The array form of the answer and of a rejection.
  r = decode_ingest_response("[null,0,0,null,null,9,[[\"" + e3 + "\",\"C\"]]]", batch({1, 3}));
  // A rejection given as a two-element array carries the id and the code; message and retryable
  // stay empty.
  EXPECT_EQ(r.rejections, (std::vector<PushRejection>{{id(3), "C", {}, {}}}));
}

// The decoder refuses wrong JSON types, null lists, fractional or negative counts, both spellings
// of one key, unparsable ids, trailing text and over-long arrays. It also refuses rejections
// without ids, too few ids for the rejected count, and partial acceptance without a start
// sequence.
TEST(IngestDecoder, Refusals) {
  const std::string decode =
      "transport error: failed to decode sequencer ingest response: "
      "error decoding response body";
  const std::pair<std::string, std::string> cases[] = {
      {"", decode},
      {"{\"eventsAccepted\":null}", decode},
      {"{\"eventsAccepted\":-1}", decode},
      {"{\"eventsAccepted\":1.0}", decode},
      {"{\"batchId\":\"a\",\"batch_id\":\"b\"}", decode},
      {"{\"rejections\":null}", decode},
      {"{\"receipts\":[{\"eventId\":\"nope\"}]}", decode},
      {"{} x", decode},
      {"[1,1,1,1,1,1,[],[],null,5]", decode},
      {"{\"rejections\":[{\"code\":\"c\"}]}",
       "transport error: sequencer rejection was missing event_id"},
      {"{\"rejections\":[{\"eventId\":\"zz\"}]}",
       "transport error: sequencer rejection contained an invalid event id `zz`: "},
      {"{\"eventsRejected\":2,\"rejections\":[{\"eventId\":\"" + id(1).to_string() + "\"}]}",
       "transport error: sequencer reported 2 rejected events without enough per-event ids"},
      {"{\"eventsAccepted\":1,\"rejections\":[{\"eventId\":\"" + id(2).to_string() + "\"}]}",
       "transport error: sequencer returned partial acceptance without sequence_start metadata"},
  };
  for (const auto& [body, text] : cases) {
    // starts_with is used because the invalid-id message ends with the UUID parser's own text,
    // which is checked exactly below.
    const std::string got = decode_error([&] { decode_ingest_response(body, batch({1, 2})); });
    EXPECT_TRUE(got.starts_with(text)) << body << " -> " << got;
  }
  // The expected text is built from the same parser, since its message for zz is appended to the
  // decoder's error.
  std::string error;
  base::Uuid::parse("zz", &error);
  EXPECT_EQ(
      decode_error([&] { decode_ingest_response("{\"rejections\":[{\"eventId\":\"zz\"}]}", {}); }),
      "transport error: sequencer rejection contained an invalid event id `zz`: " + error);
}

// Head replies can use camelCase, snake_case or a positional array. A commitment manifest is built
// only when the latest commitment carries signed fields.
TEST(HeadDecoder, FormsOfTheHeadAndItsCommitment) {
  // Whitespace around an empty object is accepted, and every head field stays empty.
  RemoteHead head = decode_head_response(" {} ");
  EXPECT_EQ(head, RemoteHead{});
  head = decode_head_response("{\"headSequence\":42,\"stateRoot\":\"r1\"}");
  EXPECT_EQ(head.state_root, "r1");
  // A commitment with only a batch id and a scheme gives last_commitment_id but no manifest. One
  // without batchId gives neither.
  head =
      decode_head_response("{\"latestCommitment\":{\"batchId\":\"b7\",\"signatureScheme\":\"x\"}}");
  EXPECT_EQ(head.last_commitment_id, "b7");
  EXPECT_FALSE(head.commitment_manifest);
  head = decode_head_response("{\"latestCommitment\":{\"signature\":\"s\"}}");
  EXPECT_FALSE(head.last_commitment_id);

  const std::string signed_part =
      "\"signer_id\":\"seq\",\"publicKey\":\"pk\",\"signature\":\"sg\","
      "\"issued_at\":\"2024-05-01T10:00:00+02:00\"";
  // The manifest takes its root and sequence_end from the commitment, not from the head. With no
  // scheme given it defaults to ed25519, and publicKey is taken as the signer key. at(0) is
  // 12:00:00 UTC, so 10:00 at +02:00 is at(-4 * 3600).
  head = decode_head_response(
      "{\"head_sequence\":10,\"state_root\":\"r1\",\"latest_commitment\":"
      "{\"batch_id\":\"b7\",\"root\":\"r2\",\"sequence_end\":12,"
      "\"previous_commitment_id\":\"b6\"," +
      signed_part + "}}");
  ASSERT_TRUE(head.commitment_manifest);
  const CommitmentManifest& m = *head.commitment_manifest;
  EXPECT_EQ(head.remote_head, 10u);
  EXPECT_EQ(head.state_root, "r1");
  EXPECT_EQ(m.state_root, "r2");
  EXPECT_EQ(m.remote_head, 12u);
  EXPECT_EQ(m.previous_commitment_id, "b6");
  EXPECT_EQ(m.signature_scheme, "ed25519");
  EXPECT_EQ(m.issued_at, testing::at(-4 * 3600));
  // In the array form, the manifest takes the head sequence 10 as its remote_head, the root from
  // the commitment array, and the scheme as written. The head's state_root follows that root.
  head = decode_head_response(
      "[10,null,[\"b7\",null,\"r2\",null,\"seq\",\"ml-dsa-65\",\"pk\",\"sg\","
      "\"2024-05-01T12:00:00Z\"]]");
  EXPECT_EQ(head.state_root, "r2");
  EXPECT_EQ(head.commitment_manifest->remote_head, 10u);
  EXPECT_EQ(head.commitment_manifest->signature_scheme, "ml-dsa-65");
}

// Negative or fractional sequences, both signer key spellings at once, wrong array lengths and
// over-deep nesting are decode errors. Once a commitment carries any signing field, it must have
// state_root, signer_id, signer_public_key, signature and a valid, in-range issued_at. The error
// names the missing field.
TEST(HeadDecoder, Refusals) {
  const std::string decode =
      "transport error: failed to decode sequencer head response: error decoding response body";
  // 127 nested arrays inside the top-level object are refused. 126 still decode, as checked at the
  // end.
  std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  const std::pair<std::string, std::string> cases[] = {
      {"", decode},
      {"{\"headSequence\":-1}", decode},
      {"{\"headSequence\":1.5}", decode},
      {"{\"latestCommitment\":{\"publicKey\":\"a\",\"signerPublicKey\":\"b\"}}", decode},
      {"[1,null,null,4]", decode},
      {deep, decode},
      {"{\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\"}}",
       "transport error: latest commitment `b7` is missing state_root required for signed "
       "manifest"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\"}}",
       "transport error: latest commitment `b7` is missing signer_public_key required for signed "
       "manifest"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signature\":\"s\"}}",
       "transport error: latest commitment `b7` is missing signer_id required for signed manifest"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\","
       "\"signerPublicKey\":\"k\"}}",
       "transport error: latest commitment `b7` is missing signature required for signed manifest"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\","
       "\"signerPublicKey\":\"k\",\"signature\":\"g\"}}",
       "transport error: latest commitment `b7` is missing issued_at required for signed manifest"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\","
       "\"signerPublicKey\":\"k\",\"signature\":\"g\",\"issuedAt\":\"2024-05-01\"}}",
       "transport error: latest commitment `b7` had invalid issued_at `2024-05-01`: premature end "
       "of input"},
      {"{\"stateRoot\":\"r\",\"latestCommitment\":{\"batchId\":\"b7\",\"signerId\":\"s\","
       "\"signerPublicKey\":\"k\",\"signature\":\"g\",\"issuedAt\":\"9999-12-31T23:00:00-02:00\"}}",
       "transport error: latest commitment `b7` had invalid issued_at `9999-12-31T23:00:00-02:00`: "
       "input is out of range"},
  };
  for (const auto& [body, text] : cases) {
    // These messages are matched exactly, unlike the ingest refusals above.
    EXPECT_EQ(decode_error([&] { decode_head_response(body); }), text) << body;
  }
  // 126 levels inside the reply still decode.
  EXPECT_NO_THROW(
      decode_head_response("{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}"));
}

std::string envelope(const std::string& members) {
  return "{\"event_id\":\"" + id(1).to_string() +
         "\",\"entity_type\":\"order\",\"entity_id\":\"7\",\"event_type\":\"e\"" + members + "}";
}

// Wraps event objects in a pull reply. from defaults to 10, so a test can see when remote_head
// falls back to it.
PullPage pull_of(const std::string& events, const std::string& rest = "", std::uint64_t from = 10) {
  return decode_pull_response("{\"events\":[" + events + "]" + rest + "}", from);
}

// Without head or next metadata, the highest sequence above from becomes both remote_head and the
// next cursor. Explicit head_sequence and next_sequence override those two.
TEST(PullDecoder, EventsAndPageArithmetic) {
  const auto at_seq = [](std::uint64_t seq) {
    return "{\"envelope\":" +
           envelope(",\"created_at\":\"2024-05-01 10:00:00Z\",\"sequence_number\":" +
                    std::to_string(seq)) +
           "}";
  };
  // The events arrive as 11, 15, 13; the highest, 15, is picked regardless of order.
  PullPage page = pull_of(at_seq(11) + "," + at_seq(15) + "," + at_seq(13), ",\"hasMore\":true");
  EXPECT_EQ(page.highest_sequence, 15u);
  EXPECT_EQ(page.remote_head, 15u);
  EXPECT_EQ(page.next_cursor, 15u);
  EXPECT_EQ(page.events[0].sequence_authority, SequenceAuthority::kCanonicalRemote);
  // An event without a payload hashes a default JSON value, and every pulled event is marked
  // canonical remote.
  EXPECT_EQ(page.events[0].hash, event_payload_hash_hex(base::json::Value()));
  page = pull_of(at_seq(5) + "," + at_seq(8),
                 ",\"head_sequence\":20,\"has_more\":true,\"next_sequence\":30");
  EXPECT_EQ(page.events.size(), 2u);
  // Both events are at or below from (10). They are still returned, but no highest sequence is
  // reported.
  EXPECT_FALSE(page.highest_sequence);
  EXPECT_EQ(page.remote_head, 20u);
  EXPECT_EQ(page.next_cursor, 30u);
  // With hasMore false the next cursor is dropped even though nextSequence is given, and a null
  // headSequence falls back to from.
  page = pull_of("", ",\"hasMore\":false,\"nextSequence\":30,\"headSequence\":null");
  EXPECT_FALSE(page.next_cursor);
  EXPECT_EQ(page.remote_head, 10u);
  page = decode_pull_response("{}", 10);
  EXPECT_EQ(page.remote_head, 10u);
  EXPECT_FALSE(page.has_more);

  // camelCase fields map onto the event, and JSON objects are normalized with sorted keys. A
  // repeated key keeps its last value, and payload_plain_hash wins over payload_hash. sequencedAt
  // supplies the timestamp when created_at is absent.
  page =
      pull_of("{\"sequencedAt\":\"2024-05-01T12:00:00Z\",\"envelope\":" +
              envelope(",\"commandId\":\"c\",\"sourceAgentId\":\"s\",\"agentKeyId\":4,"
                       "\"baseVersion\":2,\"agentSignatureScheme\":-1,"
                       "\"agentSignatureBundle\":{\"b\":1,\"a\":2},\"payload\":{\"z\":1,\"z\":2},"
                       "\"payload_plain_hash\":\"abc\",\"payload_hash\":\"def\","
                       "\"kernel\":{\"budget\":{\"currency\":\"USD\",\"budget_id\":\"b1\"}},"
                       "\"sequence_number\":12") +
              "}");
  const SyncEvent& e = page.events.at(0);
  EXPECT_EQ(e.command_id, "c");
  EXPECT_EQ(e.source_agent_id, "s");
  EXPECT_EQ(e.agent_key_id, 4u);
  EXPECT_EQ(e.base_version, 2u);
  EXPECT_EQ(e.agent_signature_scheme, -1);
  EXPECT_EQ(base::json::write_compact(*e.agent_signature_bundle), "{\"a\":2,\"b\":1}");
  EXPECT_EQ(base::json::write_compact(e.payload), "{\"z\":2}");
  EXPECT_EQ(e.hash, "abc");
  EXPECT_EQ(e.timestamp, testing::at(0));
  ASSERT_TRUE(e.kernel && e.kernel->budget);
  // A budget without remaining_amount_minor still decodes, with that field empty.
  EXPECT_FALSE(e.kernel->budget->remaining_amount_minor);
  // A kernel whose only section is a null policy yields no kernel at all.
  page = pull_of("{\"sequenced_at\":\"2024-05-01T12:00:00Z\",\"envelope\":" +
                 envelope(",\"kernel\":{\"policy\":null},\"sequence_number\":12") + "}");
  EXPECT_FALSE(page.events[0].kernel);
}

// The decoder refuses the following: wrong types, both spellings of a field at once, and
// agent_key_id outside 32 bits (4294967296 or -1). It also refuses an unknown policy decision and
// an over-deep payload. sequence_number must be present, non-null and nonzero. A timestamp must
// exist, be complete, and stay in range once its offset is applied.
TEST(PullDecoder, Refusals) {
  const std::string decode =
      "transport error: failed to decode sequencer pull response: error decoding response body";
  const std::string ok_time = ",\"created_at\":\"2024-05-01T12:00:00Z\"";
  const auto one = [&](const std::string& members) {
    return "{\"events\":[{\"envelope\":" + envelope(members) + "}]}";
  };
  // 125 nested arrays as a payload, inside the reply's own objects and arrays, are refused with a
  // decode error.
  std::string deep_payload = std::string(125, '[') + std::string(125, ']');
  const std::pair<std::string, std::string> cases[] = {
      {"", decode},
      {"{\"hasMore\":null}", decode},
      {"{\"events\":null}", decode},
      {"{\"events\":[{}]}", decode},
      {"{\"events\":[{\"envelope\":{\"eventId\":\"" + id(1).to_string() + "\"}}]}", decode},
      {one(",\"command_id\":\"a\",\"commandId\":\"b\""), decode},
      {one(",\"agent_key_id\":4294967296"), decode},
      {one(",\"agent_key_id\":-1"), decode},
      {one(",\"payload\":" + deep_payload), decode},
      {one(",\"kernel\":{\"policy\":{\"domain\":\"d\",\"decision\":\"maybe\"}}"), decode},
      {one(ok_time), "transport error: sequencer event was missing sequence_number"},
      {one(ok_time + ",\"sequence_number\":null"),
       "transport error: sequencer event was missing sequence_number"},
      {one(ok_time + ",\"sequence_number\":0"),
       "transport error: sequencer event had sequence_number=0"},
      {one(",\"sequence_number\":1"),
       "transport error: sequencer event was missing created_at and sequenced_at"},
      {one(",\"created_at\":\"2024-05-01\",\"sequence_number\":1"),
       "transport error: sequencer event had an invalid timestamp `2024-05-01`: premature end of "
       "input"},
      {one(",\"created_at\":\"2024-13-01T00:00:00Z\",\"sequence_number\":1"),
       "transport error: sequencer event had an invalid timestamp `2024-13-01T00:00:00Z`: input is "
       "out "
       "of range"},
      {one(",\"created_at\":\"0000-01-01T00:00:00+01:00\",\"sequence_number\":1"),
       "transport error: sequencer event had an invalid timestamp `0000-01-01T00:00:00+01:00`: "
       "input "
       "is out of range"},
  };
  for (const auto& [body, text] : cases) {
    // from is 0 here so that page arithmetic plays no part; only the event checks can fail.
    EXPECT_EQ(decode_error([&] { decode_pull_response(body, 0); }), text) << body;
  }
  // A malformed created_at does not fall back to sequenced_at.
  EXPECT_THROW(
      decode_pull_response("{\"events\":[{\"sequenced_at\":\"2024-05-01T12:00:00Z\","
                           "\"envelope\":" +
                               envelope(",\"created_at\":\"x\",\"sequence_number\":1") + "}]}",
                           0),
      SyncError);
}

}  // namespace
}  // namespace veltrane::sync
