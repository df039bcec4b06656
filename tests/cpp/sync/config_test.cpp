/*
 * Checks how SyncRuntimeConfig is read from JSON text or a file, how the values it reads are
 * validated, how the credential is kept out of every printed form, and how
 * normalize_sequencer_base_url rewrites the sequencer address. The helpers engine and document
 * build one valid document. Each case extends it by appending members, so a case changes only what
 * it tests. Reading failures are expected as serialization errors carrying the reader's message
 * with line and column, and rule failures as invalid-config errors; the parameterized suites pin
 * both texts exactly. Reading from a file adds storage errors for failures below the JSON level.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sync/config.h"
#include "sync/sync_error.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using testing::sync_error_text;

// The engine members every valid document needs; `extra` is appended inside the object.
std::string engine(const std::string& extra = "") {
  // The returned text leaves the object open until after `extra`, so extra members must start with
  // a comma, as the callers' texts do.
  return R"({"agent_id": "agent-1", "tenant_id": "tenant-1", "store_id": "store-1", )"
         R"("buffer_capacity": 10, "batch_size": 5, "outbox_capacity": 20)" +
         extra + "}";
}

// A valid document; `extra` is appended inside the outer object.
std::string document(const std::string& engine_text = engine(), const std::string& extra = "",
                     const std::string& url = "http://127.0.0.1:9000") {
  // The URL is spliced into a JSON string without escaping, so a backslash in a case's url reaches
  // the reader as an escape sequence, not as a literal backslash.
  return R"({"engine": )" + engine_text + R"(, "sequencer_base_url": ")" + url +
         R"(", "agent_key_id": 7)" + extra + "}";
}

TEST(SyncRuntimeConfigJson, ReadsDocumentWithDefaults) {
  // With only the required members given, the defaults appear: confirmation_capacity 1000, a
  // manifest required, no paths, empty signer lists, pinned-key signer trust and no auth.
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_json(document());
  EXPECT_EQ(config.engine.agent_id, "agent-1");
  EXPECT_EQ(config.engine.tenant_id, "tenant-1");
  EXPECT_EQ(config.engine.store_id, "store-1");
  EXPECT_EQ(config.engine.buffer_capacity, 10u);
  EXPECT_EQ(config.engine.batch_size, 5u);
  EXPECT_EQ(config.engine.outbox_capacity, 20u);
  EXPECT_EQ(config.engine.outbox_path, std::nullopt);
  EXPECT_EQ(config.engine.state_path, std::nullopt);
  EXPECT_EQ(config.engine.confirmation_capacity, 1000u);
  EXPECT_TRUE(config.engine.commitment_trust.require_manifest);
  EXPECT_TRUE(config.engine.commitment_trust.trusted_signer_ids.empty());
  EXPECT_TRUE(config.engine.commitment_trust.trusted_signer_public_keys.empty());
  EXPECT_EQ(config.engine.commitment_trust.signer_trust, SignerTrustMode::kPinnedKeys);
  EXPECT_EQ(config.sequencer_base_url, "http://127.0.0.1:9000");
  EXPECT_EQ(config.auth, std::nullopt);
  EXPECT_EQ(config.agent_key_id, 7u);
}

TEST(SyncRuntimeConfigJson, ReadsEveryMemberAndKeepsTextsAsGiven) {
  // Members come out of order, and unknown `comment` members of any shape are skipped at every
  // level. Texts with surrounding spaces are kept unchanged; validation refuses only texts that
  // are blank after trimming, so " s " passes.
  const std::string text = R"({
    "comment": {"anything": [1, {"deep": null}]},
    "agent_key_id": 4294967295,
    "auth": {"value": " key ", "comment": 1, "type": "bearer_token"},
    "sequencer_base_url": " grpc://seq:50051/ ",
    "engine": {"store_id": " s ", "tenant_id": "t", "agent_id": "a", "comment": "x",
               "buffer_capacity": 1, "batch_size": 2, "outbox_capacity": 3,
               "outbox_path": "/tmp/o.json", "state_path": null, "confirmation_capacity": 4,
               "commitment_trust": {"require_manifest": false, "trusted_signer_ids": ["s1", "s2"],
                                    "trusted_signer_public_keys": ["aa"], "comment": [],
                                    "signer_trust": "trust_on_first_use"}}
  })";
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_json(text);
  EXPECT_EQ(config.engine.store_id, " s ");
  EXPECT_EQ(config.engine.buffer_capacity, 1u);
  EXPECT_EQ(config.engine.batch_size, 2u);
  EXPECT_EQ(config.engine.outbox_capacity, 3u);
  EXPECT_EQ(config.engine.outbox_path, "/tmp/o.json");
  EXPECT_EQ(config.engine.state_path, std::nullopt);
  EXPECT_EQ(config.engine.confirmation_capacity, 4u);
  const CommitmentTrustPolicy& trust = config.engine.commitment_trust;
  EXPECT_FALSE(trust.require_manifest);
  EXPECT_EQ(trust.trusted_signer_ids, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(trust.trusted_signer_public_keys, (std::vector<std::string>{"aa"}));
  EXPECT_EQ(trust.signer_trust, SignerTrustMode::kTrustOnFirstUse);
  EXPECT_EQ(config.sequencer_base_url, " grpc://seq:50051/ ");
  ASSERT_TRUE(config.auth.has_value());
  EXPECT_EQ(config.auth->kind(), AuthKind::kBearerToken);
  EXPECT_EQ(config.auth->value(), " key ");
  // 4294967295 is the largest u32 and is accepted; one more is refused among the Refused cases.
  EXPECT_EQ(config.agent_key_id, 4294967295u);
}

TEST(SyncRuntimeConfigJson, ArrayFormsReadLikeObjects) {
  const SyncRuntimeConfig from_objects = SyncRuntimeConfig::from_json(
      document(engine(R"(, "outbox_path": "o", "commitment_trust": {"require_manifest": false})"),
               R"(, "auth": {"type": "api_key", "value": "k"})"));
  // Each array lists members in declaration order: engine, URL, auth and agent_key_id at the top,
  // then agent_id through commitment_trust in the engine. The single element [false] fills only
  // require_manifest of the trust policy, and the rest of the policy keeps its defaults.
  const SyncRuntimeConfig from_arrays = SyncRuntimeConfig::from_json(
      R"([["agent-1", "tenant-1", "store-1", 10, 5, 20, "o", null, 1000, [false]],
          "http://127.0.0.1:9000", ["api_key", "k"], 7])");
  // Equality covers every member, so the array form must also yield the same defaults as the
  // object form for what it leaves out.
  EXPECT_EQ(from_arrays, from_objects);
  // The last two engine values may be left off.
  const SyncRuntimeConfig short_engine = SyncRuntimeConfig::from_json(
      R"([["a", "t", "s", 1, 1, 1, null, null], "http://h", null, 0])");
  // Eight engine values are the fewest accepted, since seven are refused below; the omitted
  // confirmation_capacity and commitment_trust take the same defaults as missing object members.
  EXPECT_EQ(short_engine.engine.confirmation_capacity, 1000u);
  EXPECT_EQ(short_engine.engine.commitment_trust, CommitmentTrustPolicy{});
  EXPECT_EQ(short_engine.auth, std::nullopt);
}

TEST(SyncRuntimeConfigJson, AuthAbsentOrNullAndEnumObjectForm) {
  // An explicit null auth reads the same as leaving auth out.
  EXPECT_EQ(SyncRuntimeConfig::from_json(document(engine(), R"(, "auth": null)")).auth,
            std::nullopt);
  // An enum value may also be an object with one key naming the variant and a null value, both for
  // signer_trust and for the auth type.
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_json(
      document(engine(R"(, "commitment_trust": {"signer_trust": {"allow_any_signer": null}})"),
               R"(, "auth": {"type": {"api_key": null}, "value": "k"})"));
  EXPECT_EQ(config.engine.commitment_trust.signer_trust, SignerTrustMode::kAllowAnySigner);
  EXPECT_EQ(config.auth, SyncRuntimeAuth(AuthKind::kApiKey, "k"));
}

// One document the reader must refuse, with the reader's message expected after the `serialization
// error: ` prefix.
struct Refused {
  std::string text;
  std::string error;
};

class SyncRuntimeConfigRefused : public ::testing::TestWithParam<Refused> {};

// Each case text stops right after the offending value. The reader fails at that value, so the
// missing rest of the document never becomes an EOF error, and explicit newlines keep the reported
// columns short.
TEST_P(SyncRuntimeConfigRefused, FailsAsSerializationWithReaderMessage) {
  const Refused& c = GetParam();
  EXPECT_EQ(
      sync_error_text([&] { SyncRuntimeConfig::from_json(c.text); }, SyncErrorKind::kSerialization),
      "serialization error: " + c.error)
      << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncRuntimeConfigRefused,
    ::testing::Values(
        Refused{"", "EOF while parsing a value at line 1 column 0"},
        Refused{"{\"engine\": ", "EOF while parsing a value at line 1 column 11"},
        Refused{"\"config\"",
                "invalid type: string \"config\", expected struct SyncRuntimeConfig at line 1 "
                "column 8"},
        Refused{document() + " {}",
                "trailing characters at line 1 column " + std::to_string(document().size() + 2)},
        // Each of the three capacities has no default in a document.
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"batch_size\": 5, \"outbox_capacity\": 20},\n"
                "\"sequencer_base_url\": \"h\", \"agent_key_id\": 1}",
                "missing field `buffer_capacity` at line 2 column 39"},
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"buffer_capacity\": 5, \"outbox_capacity\": 20},\n"
                "\"sequencer_base_url\": \"h\", \"agent_key_id\": 1}",
                "missing field `batch_size` at line 2 column 44"},
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"buffer_capacity\": 5, \"batch_size\": 20},\n"
                "\"sequencer_base_url\": \"h\", \"agent_key_id\": 1}",
                "missing field `outbox_capacity` at line 2 column 39"},
        Refused{"{\"engine\": " + engine() + ",\n\"sequencer_base_url\": \"h\"}",
                "missing field `agent_key_id` at line 2 column 26"},
        Refused{"{\"engine\": " + engine() + ",\n\"agent_key_id\": 4294967296",
                "invalid value: integer `4294967296`, expected u32 at line 2 column 26"},
        Refused{"{\"engine\": " + engine() + ",\n\"agent_key_id\": -1",
                "invalid value: integer `-1`, expected u32 at line 2 column 18"},
        Refused{"{\"engine\": " + engine() + ",\n\"agent_key_id\": 1.0",
                "invalid type: floating point `1.0`, expected u32 at line 2 column 19"},
        Refused{"{\"engine\": " + engine() + ",\n\"agent_key_id\": 1, \"agent_key_id\": 1}",
                "duplicate field `agent_key_id` at line 2 column 33"},
        Refused{"{\"engine\": " + engine() + ",\n\"sequencer_base_url\": 5",
                "invalid type: integer `5`, expected a string at line 2 column 23"},
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"buffer_capacity\": \"10\"",
                "invalid type: string \"10\", expected usize at line 2 column 23"},
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"buffer_capacity\": 1, \"batch_size\": 1, \"outbox_capacity\": 1,\n"
                "\"confirmation_capacity\": null",
                "invalid type: null, expected usize at line 3 column 29"},
        Refused{"{\"engine\": {\"agent_id\": \"a\", \"tenant_id\": \"t\", \"store_id\": \"s\",\n"
                "\"buffer_capacity\": 1, \"batch_size\": 1, \"outbox_capacity\": 1,\n"
                "\"commitment_trust\": null",
                "invalid type: null, expected struct CommitmentTrustPolicy at line 3 column 24"},
        Refused{"{\"engine\": {\"commitment_trust\": {\n\"signer_trust\": \"pinned\"",
                "unknown variant `pinned`, expected one of `pinned_keys`, "
                "`trust_on_first_use`, `allow_any_signer` at line 2 column 24"},
        Refused{"{\"engine\": {\"commitment_trust\": {\n\"trusted_signer_ids\": \"a\"",
                "invalid type: string \"a\", expected a sequence at line 2 column 25"},
        Refused{"{\"engine\": {\"commitment_trust\": {\n\"require_manifest\": 1",
                "invalid type: integer `1`, expected a boolean at line 2 column 21"},
        Refused{"{\"auth\": {\"value\": \"k\",\n\"type\": \"basic\"",
                "unknown variant `basic`, expected `api_key` or `bearer_token` at line 2 "
                "column 15"},
        Refused{"{\"auth\": {\"value\": \"k\"}", "missing field `type` at line 1 column 23"},
        Refused{"{\"auth\": {\"type\": \"api_key\"}", "missing field `value` at line 1 column 28"},
        Refused{"{\"auth\": [\"api_key\"]",
                "invalid length 1, expected adjacently tagged enum SyncRuntimeAuth at line 1 "
                "column 20"},
        Refused{"[" + engine() + ", \"h\", null]",
                "invalid length 3, expected struct SyncRuntimeConfig with 4 elements at line 1 "
                "column " +
                    std::to_string(engine().size() + 13)},
        Refused{"{\"engine\": [\"a\", \"t\", \"s\", 1, 1, 1, null]",
                "invalid length 7, expected struct SyncConfig with 10 elements at line 1 "
                "column 41"},
        Refused{"{\"engine\": [\"a\", \"t\", \"s\", 1, 1, 1, null, null, 1, [], 9]",
                "trailing characters at line 1 column 56"}));

// One document that reads cleanly but breaks a rule; url defaults to a non-blank address so the
// URL rule does not fire unless a case sets it.
struct Invalid {
  std::string engine_text;
  std::string extra;
  std::string message;
  std::string url = "http://h";
};

class SyncRuntimeConfigInvalid : public ::testing::TestWithParam<Invalid> {};

// Rule failures come back as invalid-config errors, a different kind from the reader's
// serialization errors, so a case that failed to parse would not match.
TEST_P(SyncRuntimeConfigInvalid, FailsValidationWithRuleText) {
  const Invalid& c = GetParam();
  const std::string text = document(c.engine_text, c.extra, c.url);
  EXPECT_EQ(
      sync_error_text([&] { SyncRuntimeConfig::from_json(text); }, SyncErrorKind::kInvalidConfig),
      "invalid config: " + c.message)
      << text;
}

// Unlike engine(), this gives a closed object holding only the members passed, so required members
// can be set blank or zero.
std::string engine_with(const std::string& members) {
  return "{" + members + "}";
}

// The id members end with a comma, so kCapacities or other members can follow directly.
const std::string kIds = R"("agent_id": "a", "tenant_id": "t", "store_id": "s", )";
const std::string kCapacities = R"("buffer_capacity": 1, "batch_size": 1, "outbox_capacity": 1)";

// Blank means empty after trimming white space, a tab included, and the capacities must be at
// least 1. The URL case passes ` \\t ` through document unescaped, so the reader sees space, tab,
// space. In the first of the final two cases, the URL and batch_size also break rules, yet
// agent_id is reported.
INSTANTIATE_TEST_SUITE_P(
    Rules, SyncRuntimeConfigInvalid,
    ::testing::Values(
        Invalid{
            engine_with(R"("agent_id": " \t", "tenant_id": "t", "store_id": "s", )" + kCapacities),
            "", "agent_id must not be empty"},
        // U+3000 is white space too.
        Invalid{
            engine_with(R"("agent_id": "a", "tenant_id": "　", "store_id": "s", )" + kCapacities),
            "", "tenant_id must not be empty"},
        Invalid{engine_with(R"("agent_id": "a", "tenant_id": "t", "store_id": "", )" + kCapacities),
                "", "store_id must not be empty"},
        Invalid{
            engine_with(kIds + R"("buffer_capacity": 0, "batch_size": 1, "outbox_capacity": 1)"),
            "", "buffer_capacity must be greater than 0"},
        Invalid{
            engine_with(kIds + R"("buffer_capacity": 1, "batch_size": 0, "outbox_capacity": 1)"),
            "", "batch_size must be greater than 0"},
        Invalid{
            engine_with(kIds + R"("buffer_capacity": 1, "batch_size": 1, "outbox_capacity": 0)"),
            "", "outbox_capacity must be greater than 0"},
        Invalid{engine_with(kIds + kCapacities + R"(, "confirmation_capacity": 0)"), "",
                "confirmation_capacity must be greater than 0"},
        Invalid{engine_with(kIds + kCapacities + R"(, "outbox_path": "  ")"), "",
                "outbox_path must not be empty when provided"},
        Invalid{engine_with(kIds + kCapacities + R"(, "state_path": "")"), "",
                "state_path must not be empty when provided"},
        Invalid{engine_with(kIds + kCapacities +
                            R"(, "commitment_trust": {"trusted_signer_ids": ["a", " "]})"),
                "", "trusted commitment signer ids must not be empty"},
        Invalid{engine_with(kIds + kCapacities +
                            R"(, "commitment_trust": {"trusted_signer_public_keys": [""]})"),
                "", "trusted commitment signer public keys must not be empty"},
        Invalid{engine(), "", "sequencer_base_url must not be empty", " \\t "},
        Invalid{engine(), R"(, "auth": {"type": "api_key", "value": " "})",
                "sync runtime api key must not be empty"},
        Invalid{engine(), R"(, "auth": {"type": "bearer_token", "value": ""})",
                "sync runtime bearer token must not be empty"},
        // The first rule in order decides.
        Invalid{engine_with(R"("agent_id": "", "tenant_id": "", "store_id": "s", )"
                            R"("buffer_capacity": 1, "batch_size": 0, "outbox_capacity": 1)"),
                "", "agent_id must not be empty", ""},
        Invalid{engine_with(kIds + R"("buffer_capacity": 1, "batch_size": 1, "outbox_capacity": 0,)"
                                   R"("outbox_path": "")"),
                "", "outbox_capacity must be greater than 0"}));

TEST(SyncRuntimeConfigJson, EmptyTrustListsAndZeroKeyIdAreValid) {
  // Empty signer lists pass; only blank entries inside a list are refused. agent_key_id 0 is
  // accepted too, unlike a zero capacity.
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_json(
      R"({"engine": )" +
      engine(
          R"(, "commitment_trust": {"trusted_signer_ids": [], "trusted_signer_public_keys": []})") +
      R"(, "sequencer_base_url": "h", "agent_key_id": 0})");
  EXPECT_EQ(config.agent_key_id, 0u);
}

TEST(SyncConfigValidate, ChecksTheEngineRecordAlone) {
  // validate() works on the engine record without the runtime config around it. A default-built
  // record with the six required members set passes, so the default confirmation_capacity already
  // satisfies its rule.
  SyncConfig config;
  config.agent_id = "a";
  config.tenant_id = "t";
  config.store_id = "s";
  config.buffer_capacity = 1;
  config.batch_size = 1;
  config.outbox_capacity = 1;
  EXPECT_NO_THROW(config.validate());
  config.confirmation_capacity = 0;
  EXPECT_EQ(sync_error_text([&] { config.validate(); }, SyncErrorKind::kInvalidConfig),
            "invalid config: confirmation_capacity must be greater than 0");
}

// The credential must not leak through any text the configuration or its errors produce.
TEST(SyncRuntimeConfigRedaction, DebugFormsHideTheCredential) {
  const std::string secret = "s3cr3t-credential";
  // Both auth kinds go through every printing route: to_debug_string, operator<< on the config and
  // on the auth, and gtest's PrintToString on each.
  for (const AuthKind kind : {AuthKind::kApiKey, AuthKind::kBearerToken}) {
    SyncRuntimeConfig config = SyncRuntimeConfig::from_json(document());
    config.auth.emplace(kind, secret);
    const std::string debug = to_debug_string(config);
    EXPECT_EQ(debug.find(secret), std::string::npos) << debug;
    // The debug form must still show the placeholder and non-secret members such as the agent id,
    // so a form that printed nothing would fail.
    EXPECT_NE(debug.find("<redacted>"), std::string::npos) << debug;
    EXPECT_NE(debug.find("agent-1"), std::string::npos) << debug;
    std::ostringstream streamed;
    streamed << config << ' ' << *config.auth;
    EXPECT_EQ(streamed.str().find(secret), std::string::npos);
    EXPECT_EQ(::testing::PrintToString(config).find(secret), std::string::npos);
    EXPECT_EQ(::testing::PrintToString(*config.auth).find(secret), std::string::npos);
  }
  const SyncRuntimeAuth auth(AuthKind::kBearerToken, secret);
  // The exact form names the auth kind and replaces only the value.
  EXPECT_EQ(to_debug_string(auth), "BearerToken(<redacted>)");
}

TEST(SyncRuntimeConfigRedaction, ReaderErrorsHideTheCredential) {
  const std::string secret = "s3cr3t-credential";
  // Each shape puts the secret where a reader's message could quote it: as a value of the wrong
  // type, as a duplicate, beside an unknown variant, without its tag, or in an array one element
  // too long.
  for (const char* auth : {
           R"("s3cr3t-credential")",
           R"({"type": "api_key", "value": "s3cr3t-credential", "value": "s3cr3t-credential"})",
           R"({"value": "s3cr3t-credential", "type": "basic"})",
           R"({"value": "s3cr3t-credential"})",
           R"(["api_key", "s3cr3t-credential", 1])",
       }) {
    const std::string text = document(engine(), ", \"auth\": " + std::string(auth));
    const std::string error =
        sync_error_text([&] { SyncRuntimeConfig::from_json(text); }, SyncErrorKind::kSerialization);
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
  // Unlike the `"config"` case among the refused documents, this message leaves out the string's
  // content. The column: document() without its closing brace is size - 1 characters, and `,
  // "auth": "s3cr3t"` adds 18, so the error points at the closing quote of the secret.
  EXPECT_EQ(sync_error_text(
                [&] { SyncRuntimeConfig::from_json(document(engine(), R"(, "auth": "s3cr3t")")); },
                SyncErrorKind::kSerialization),
            "serialization error: invalid type: string, expected adjacently tagged enum "
            "SyncRuntimeAuth at line 1 column " +
                std::to_string(document().size() - 1 + 18));
}

TEST(SyncRuntimeConfigFile, ReadsTheDocumentFromAFile) {
  // mkstemp fills in the X's with a unique suffix and creates the file; only the name is needed
  // afterwards, so the descriptor is closed at once.
  char path[] = "/tmp/sync_config_testXXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary ofstream truncates the file and is destroyed at the end of the statement, which
  // flushes and closes it before from_file reads it. The two lines below reuse the same pattern.
  std::ofstream(path) << document();
  EXPECT_EQ(SyncRuntimeConfig::from_file(path), SyncRuntimeConfig::from_json(document()));

  std::ofstream(path) << "{";
  EXPECT_EQ(
      sync_error_text([&] { SyncRuntimeConfig::from_file(path); }, SyncErrorKind::kSerialization),
      "serialization error: EOF while parsing an object at line 1 column 1");

  // The reader rejects this byte as UTF-8 while reading the file, so it is a storage error naming
  // the path, unlike the JSON error just above.
  std::ofstream(path) << "\xff";
  EXPECT_EQ(sync_error_text([&] { SyncRuntimeConfig::from_file(path); }, SyncErrorKind::kStorage),
            "storage error: failed to read sync runtime config `" + std::string(path) +
                "`: stream did not contain valid UTF-8");
  // Removing the file makes the next call meet a missing path.
  std::remove(path);

  // The operating system's message and error number follow the quoted path.
  EXPECT_EQ(sync_error_text([&] { SyncRuntimeConfig::from_file(path); }, SyncErrorKind::kStorage),
            "storage error: failed to read sync runtime config `" + std::string(path) +
                "`: No such file or directory (os error 2)");
  // A directory gives a storage error in the same form, with its own OS message.
  EXPECT_EQ(sync_error_text([&] { SyncRuntimeConfig::from_file("/tmp"); }, SyncErrorKind::kStorage),
            "storage error: failed to read sync runtime config `/tmp`: Is a directory (os error "
            "21)");
}

struct UrlCase {
  std::string configured;
  std::string normalized;
};

class SequencerUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SequencerUrl, IsNormalized) {
  EXPECT_EQ(normalize_sequencer_base_url(GetParam().configured), GetParam().normalized);
}

// Normalization trims spaces and lowercases the scheme and host. It drops a port equal to the
// scheme's default (80 for http, 443 for https) and strips every trailing slash. grpc maps to http
// and grpcs to https, and a non-default port such as 50051 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequencerUrl,
    ::testing::Values(UrlCase{"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
                      UrlCase{"  HTTP://Seq.Example:80/  ", "http://seq.example"},
                      UrlCase{"https://seq.example/api/v1//", "https://seq.example/api/v1"},
                      UrlCase{"grpc://seq.example:50051/", "http://seq.example:50051"},
                      UrlCase{"grpcs://seq.example/base/", "https://seq.example/base"},
                      UrlCase{"https://seq.example:443", "https://seq.example"}));

TEST(SequencerUrl, RefusesOtherSchemesAndMalformedText) {
  // A scheme outside the accepted set is refused and named in the message.
  EXPECT_EQ(sync_error_text([] { normalize_sequencer_base_url("ftp://seq.example"); },
                            SyncErrorKind::kInvalidConfig),
            "invalid config: unsupported sequencer URL scheme `ftp`");
  // Only the lower-case prefix is rewritten.
  EXPECT_EQ(sync_error_text([] { normalize_sequencer_base_url("GRPC://seq.example"); },
                            SyncErrorKind::kInvalidConfig),
            "invalid config: unsupported sequencer URL scheme `grpc`");
  // Text that cannot be parsed as a URL is quoted after trimming and followed by the parser's own
  // reason; only the prefix is checked, so that reason can vary.
  const std::string error = sync_error_text(
      [] { normalize_sequencer_base_url("  grpc://exa mple  "); }, SyncErrorKind::kInvalidConfig);
  EXPECT_EQ(error.rfind("invalid config: invalid sequencer URL `grpc://exa mple`: ", 0), 0u)
      << error;
  // Text without a scheme is refused as an invalid URL, not as an unsupported scheme.
  const std::string no_scheme =
      sync_error_text([] { normalize_sequencer_base_url("seq"); }, SyncErrorKind::kInvalidConfig);
  EXPECT_EQ(no_scheme.rfind("invalid config: invalid sequencer URL `seq`: ", 0), 0u) << no_scheme;
}

}  // namespace
}  // namespace veltrane::sync
