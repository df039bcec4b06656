/*
 * Tests SyncRuntimeConfig::from_env, which builds the sync runtime's configuration from
 * environment variables whose names share a prefix. The fixture clears every known variable under
 * both prefixes through EnvironmentGuard, set() writes under "VELTRANE_SYNC_", and error() returns
 * the kInvalidConfig text that from_env throws. The cases cover defaults, trimming and parsing,
 * and a parameterised table of refused values with their exact messages. They also cover the order
 * in which missing or bad variables are reported, exclusive credentials kept out of debug text,
 * and prefix handling, including the overload that reads from an Environment map.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/config.h"
#include "sync/sync_error.h"
#include "test_support.h"

namespace veltrane::sync {
namespace {

using testing::EnvironmentGuard;
using testing::sync_error_text;

// The fixture clears each of these suffixes. A variable under a cleared prefix whose suffix is not
// listed here would reach the tests from the runner's environment.
const char* const kSuffixes[] = {
    "SEQUENCER_BASE_URL",
    "AGENT_ID",
    "TENANT_ID",
    "STORE_ID",
    "BUFFER_CAPACITY",
    "BATCH_SIZE",
    "OUTBOX_CAPACITY",
    "OUTBOX_PATH",
    "STATE_PATH",
    "CONFIRMATION_CAPACITY",
    "REQUIRE_COMMITMENT_MANIFEST",
    "TRUSTED_COMMITMENT_SIGNERS",
    "TRUSTED_COMMITMENT_PUBLIC_KEYS",
    "COMMITMENT_SIGNER_TRUST_MODE",
    "API_KEY",
    "BEARER_TOKEN",
    "AGENT_KEY_ID",
};

// Starts every test from an environment without any sync variable under the prefixes used
// here, and puts the process environment back afterwards.
class SyncConfigFromEnv : public ::testing::Test {
 protected:
  SyncConfigFromEnv() {
    // APP_ is cleared as well, because OtherPrefixesReplaceTheDefaultOne reads under it.
    for (const char* prefix : {"VELTRANE_SYNC_", "APP_"}) {
      for (const char* suffix : kSuffixes) env_.unset(std::string(prefix) + suffix);
    }
  }

  void set(const std::string& suffix, const std::string& value) {
    env_.set("VELTRANE_SYNC_" + suffix, value);
  }

  // These four are the variables whose absence is reported as missing; every other variable has a
  // default.
  void set_required() {
    set("SEQUENCER_BASE_URL", "http://127.0.0.1:9000");
    set("AGENT_ID", "agent-1");
    set("TENANT_ID", "tenant-1");
    set("STORE_ID", "store-1");
  }

  // from_env throws here, and sync_error_text returns the message of an error of the kind
  // kInvalidConfig.
  static std::string error() {
    return sync_error_text([] { SyncRuntimeConfig::from_env("VELTRANE_SYNC_"); },
                           SyncErrorKind::kInvalidConfig);
  }

  // Restores the process environment when each test ends.
  EnvironmentGuard env_;
};

TEST_F(SyncConfigFromEnv, RequiredVariablesAloneGiveTheDefaults) {
  set_required();
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_env("VELTRANE_SYNC_");
  EXPECT_EQ(config.sequencer_base_url, "http://127.0.0.1:9000");
  EXPECT_EQ(config.engine.agent_id, "agent-1");
  EXPECT_EQ(config.engine.tenant_id, "tenant-1");
  EXPECT_EQ(config.engine.store_id, "store-1");
  EXPECT_EQ(config.engine.buffer_capacity, 1000u);
  EXPECT_EQ(config.engine.batch_size, 100u);
  EXPECT_EQ(config.engine.outbox_capacity, 10000u);
  EXPECT_EQ(config.engine.confirmation_capacity, 1000u);
  EXPECT_EQ(config.engine.outbox_path, std::nullopt);
  EXPECT_EQ(config.engine.state_path, std::nullopt);
  EXPECT_EQ(config.engine.commitment_trust, CommitmentTrustPolicy{});
  EXPECT_EQ(config.auth, std::nullopt);
  EXPECT_EQ(config.agent_key_id, 0u);
}

TEST_F(SyncConfigFromEnv, EveryVariableIsReadTrimmed) {
  set_required();
  set("AGENT_ID", "  agent-2\t");
  set("BUFFER_CAPACITY", "1");
  set("BATCH_SIZE", " +25 ");
  set("OUTBOX_CAPACITY", "3");
  set("OUTBOX_PATH", " /var/sync/outbox.json ");
  set("STATE_PATH", "state.json");
  set("CONFIRMATION_CAPACITY", "4");
  set("REQUIRE_COMMITMENT_MANIFEST", " false ");
  set("TRUSTED_COMMITMENT_SIGNERS", "a, b,,a");
  set("TRUSTED_COMMITMENT_PUBLIC_KEYS", ",");
  set("COMMITMENT_SIGNER_TRUST_MODE", "Trust-On-First-Use");
  set("API_KEY", " key ");
  set("AGENT_KEY_ID", "4294967295");
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_env("VELTRANE_SYNC_");
  EXPECT_EQ(config.engine.agent_id, "agent-2");
  EXPECT_EQ(config.engine.buffer_capacity, 1u);
  EXPECT_EQ(config.engine.batch_size, 25u);
  EXPECT_EQ(config.engine.outbox_capacity, 3u);
  EXPECT_EQ(config.engine.outbox_path, "/var/sync/outbox.json");
  EXPECT_EQ(config.engine.state_path, "state.json");
  EXPECT_EQ(config.engine.confirmation_capacity, 4u);
  const CommitmentTrustPolicy& trust = config.engine.commitment_trust;
  EXPECT_FALSE(trust.require_manifest);
  EXPECT_EQ(trust.trusted_signer_ids, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(trust.trusted_signer_public_keys.empty());
  EXPECT_EQ(trust.signer_trust, SignerTrustMode::kTrustOnFirstUse);
  EXPECT_EQ(config.auth, SyncRuntimeAuth(AuthKind::kApiKey, "key"));
  EXPECT_EQ(config.agent_key_id, 4294967295u);

  // The API key is removed first, because setting both credentials is refused.
  env_.unset("VELTRANE_SYNC_API_KEY");
  set("BEARER_TOKEN", "token");
  set("COMMITMENT_SIGNER_TRUST_MODE", "ALLOW-any_SIGNER");
  const SyncRuntimeConfig bearer = SyncRuntimeConfig::from_env("VELTRANE_SYNC_");
  EXPECT_EQ(bearer.auth, SyncRuntimeAuth(AuthKind::kBearerToken, "token"));
  EXPECT_EQ(bearer.engine.commitment_trust.signer_trust, SignerTrustMode::kAllowAnySigner);
}

// One refused value: the suffix it is set under, the value, and the message expected after
// "invalid config: ".
struct EnvCase {
  std::string suffix;
  std::string value;
  std::string message;
};

class SyncConfigFromEnvRefused : public SyncConfigFromEnv,
                                 public ::testing::WithParamInterface<EnvCase> {};

TEST_P(SyncConfigFromEnvRefused, FailsWithTheVariableNamed) {
  set_required();
  set(GetParam().suffix, GetParam().value);
  EXPECT_EQ(error(), "invalid config: " + GetParam().message);
}

// "-1" and "+" fail as digit errors, as unsigned parsing does. "Pinned-Key" is quoted back in its
// normalised form, pinned_key. "0" and "+0" parse, but range validation refuses them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncConfigFromEnvRefused,
    ::testing::Values(
        EnvCase{"AGENT_ID", " \t ",
                "environment variable `VELTRANE_SYNC_AGENT_ID` must not be empty"},
        EnvCase{"OUTBOX_PATH", "",
                "environment variable `VELTRANE_SYNC_OUTBOX_PATH` must not be empty"},
        EnvCase{"TRUSTED_COMMITMENT_SIGNERS", "",
                "environment variable `VELTRANE_SYNC_TRUSTED_COMMITMENT_SIGNERS` must not be "
                "empty"},
        EnvCase{"BATCH_SIZE", "2 5",
                "environment variable `VELTRANE_SYNC_BATCH_SIZE` is invalid: invalid digit found "
                "in string"},
        EnvCase{"BATCH_SIZE", "-1",
                "environment variable `VELTRANE_SYNC_BATCH_SIZE` is invalid: invalid digit found "
                "in string"},
        EnvCase{"BATCH_SIZE", "+",
                "environment variable `VELTRANE_SYNC_BATCH_SIZE` is invalid: invalid digit found "
                "in string"},
        EnvCase{"BUFFER_CAPACITY", "99999999999999999999",
                "environment variable `VELTRANE_SYNC_BUFFER_CAPACITY` is invalid: number too "
                "large to fit in target type"},
        // Read digit by digit: the overflow comes before the stray letter.
        EnvCase{"BUFFER_CAPACITY", "18446744073709551616x",
                "environment variable `VELTRANE_SYNC_BUFFER_CAPACITY` is invalid: number too "
                "large to fit in target type"},
        EnvCase{"AGENT_KEY_ID", "4294967296",
                "environment variable `VELTRANE_SYNC_AGENT_KEY_ID` is invalid: number too large "
                "to fit in target type"},
        EnvCase{"REQUIRE_COMMITMENT_MANIFEST", "TRUE",
                "environment variable `VELTRANE_SYNC_REQUIRE_COMMITMENT_MANIFEST` is invalid: "
                "provided string was not `true` or `false`"},
        EnvCase{"COMMITMENT_SIGNER_TRUST_MODE", "Pinned-Key",
                "environment variable `VELTRANE_SYNC_COMMITMENT_SIGNER_TRUST_MODE` has "
                "unsupported value `pinned_key`; expected `pinned_keys`, `trust_on_first_use`, "
                "or `allow_any_signer`"},
        EnvCase{"BATCH_SIZE", "0", "batch_size must be greater than 0"},
        EnvCase{"CONFIRMATION_CAPACITY", "+0", "confirmation_capacity must be greater than 0"},
        EnvCase{"STORE_ID", "\xff",
                "environment variable `VELTRANE_SYNC_STORE_ID` is not valid unicode"}));

TEST_F(SyncConfigFromEnv, MissingVariablesAreNamedInReadingOrder) {
  // With nothing set, SEQUENCER_BASE_URL is read first and is the one named.
  EXPECT_EQ(error(),
            "invalid config: missing required environment variable "
            "`VELTRANE_SYNC_SEQUENCER_BASE_URL`");
  set_required();
  // With the URL present, the next missing one, AGENT_ID, is named.
  env_.unset("VELTRANE_SYNC_AGENT_ID");
  EXPECT_EQ(error(),
            "invalid config: missing required environment variable `VELTRANE_SYNC_AGENT_ID`");
}

TEST_F(SyncConfigFromEnv, FirstFailingVariableDecides) {
  set_required();
  set("OUTBOX_CAPACITY", "x");
  set("COMMITMENT_SIGNER_TRUST_MODE", "nope");
  set("API_KEY", "k");
  set("BEARER_TOKEN", "t");
  EXPECT_EQ(error(),
            "invalid config: environment variable `VELTRANE_SYNC_OUTBOX_CAPACITY` is invalid: "
            "invalid digit found in string");
  env_.unset("VELTRANE_SYNC_OUTBOX_CAPACITY");
  set("BATCH_SIZE", "0");
  // Validation runs only after every variable has been read.
  EXPECT_EQ(error(),
            "invalid config: environment variable `VELTRANE_SYNC_COMMITMENT_SIGNER_TRUST_MODE` "
            "has unsupported value `nope`; expected `pinned_keys`, `trust_on_first_use`, or "
            "`allow_any_signer`");
}

// AGENT_KEY_ID "oops" is never reported, so credential exclusivity is checked before that variable
// is parsed.
TEST_F(SyncConfigFromEnv, CredentialsAreMutuallyExclusiveAndNeverShown) {
  set_required();
  set("API_KEY", "s3cr3t-key");
  set("BEARER_TOKEN", "s3cr3t-token");
  set("AGENT_KEY_ID", "oops");
  EXPECT_EQ(error(),
            "invalid config: environment variables `VELTRANE_SYNC_API_KEY` and "
            "`VELTRANE_SYNC_BEARER_TOKEN` are mutually exclusive");
  env_.unset("VELTRANE_SYNC_BEARER_TOKEN");
  set("AGENT_KEY_ID", "1");
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_env("VELTRANE_SYNC_");
  // The debug string must contain neither secret value.
  EXPECT_EQ(to_debug_string(config).find("s3cr3t"), std::string::npos);
  set("API_KEY", " ");
  EXPECT_EQ(error(),
            "invalid config: environment variable `VELTRANE_SYNC_API_KEY` must not be empty");
}

TEST_F(SyncConfigFromEnv, OtherPrefixesReplaceTheDefaultOne) {
  // VELTRANE_SYNC_ variables are still set, yet with APP_ they are ignored.
  set_required();
  env_.set("APP_SEQUENCER_BASE_URL", "http://app");
  env_.set("APP_AGENT_ID", "app-agent");
  env_.set("APP_TENANT_ID", "app-tenant");
  env_.set("APP_STORE_ID", "app-store");
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_env("APP_");
  EXPECT_EQ(config.engine.agent_id, "app-agent");
  EXPECT_EQ(config.sequencer_base_url, "http://app");
  // Names match exactly, case included.
  EXPECT_EQ(
      sync_error_text([] { SyncRuntimeConfig::from_env("app_"); }, SyncErrorKind::kInvalidConfig),
      "invalid config: missing required environment variable `app_SEQUENCER_BASE_URL`");
}

// No fixture is needed here: the variables come from the Environment passed in, and an empty
// prefix matches the bare names.
TEST(SyncConfigFromEnvironmentMap, EmptyPrefixReadsBareNames) {
  const Environment environment = {
      {"SEQUENCER_BASE_URL", "http://h"},
      {"AGENT_ID", "a"},
      {"TENANT_ID", "t"},
      {"STORE_ID", "s"},
      {"BATCH_SIZE", "7"},
  };
  const SyncRuntimeConfig config = SyncRuntimeConfig::from_env("", environment);
  EXPECT_EQ(config.engine.batch_size, 7u);
  EXPECT_EQ(config.engine.store_id, "s");
}

}  // namespace
}  // namespace veltrane::sync
