// The configuration read from environment variables under a prefix.
#include <limits>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "sync/config.h"
#include "sync/sync_error.h"

// The process environment as the C runtime exposes it: a null-terminated array of "name=value"
// strings, read directly by snapshot_environment.
extern char** environ;

namespace veltrane::sync {
namespace {

// One variable's reading rules; every failure names the variable in full.
class VariableReader {
 public:
  // Holds a view of the prefix and a reference to the map, not copies, so a reader must not
  // outlive either; from_env keeps its reader only for the length of its own call.
  VariableReader(std::string_view prefix, const Environment& environment)
      : prefix_(prefix), environment_(environment) {}

  // The trimmed text when the variable is set; a blank value fails, whether the variable is
  // required or not.
  std::optional<std::string> text(std::string_view suffix) const {
    const std::string name = full_name(suffix);
    const auto found = environment_.find(name);
    // An absent variable is the only case that yields no value; callers turn that into their
    // default or, through required_text, into a missing-variable error.
    if (found == environment_.end()) return std::nullopt;
    if (!base::is_valid_utf8(found->second)) {
      throw SyncError::invalid_config("environment variable `" + name + "` is not valid unicode");
    }
    const std::string_view trimmed = base::trim_white_space(found->second);
    if (trimmed.empty()) {
      throw SyncError::invalid_config("environment variable `" + name + "` must not be empty");
    }
    return std::string(trimmed);
  }

  std::string required_text(std::string_view suffix) const {
    auto value = text(suffix);
    if (!value) {
      throw SyncError::invalid_config("missing required environment variable `" +
                                      full_name(suffix) + "`");
    }
    return std::move(*value);
  }

  // An optional sign + and decimal digits, read digit by digit so that the first fault met
  // decides the message.
  std::optional<std::uint64_t> integer(std::string_view suffix, std::uint64_t max) const {
    const auto value = text(suffix);
    if (!value) return std::nullopt;
    std::string_view digits = *value;
    // Example: "+42" reads as 42, while "+" and "-5" fail with the invalid-digit message. text()
    // has already refused blank values, so front() always has a character.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) invalid(suffix, "invalid digit found in string");
    std::uint64_t result = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') invalid(suffix, "invalid digit found in string");
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Overflow is caught before it happens, because result*10+digit fits exactly when result <=
      // (max-digit)/10. With max 4294967295, "4294967296" reaches result 429496729 with digit 6,
      // and (4294967295-6)/10 is 429496728, so it fails. Digit 5 gives 429496729 and passes.
      if (result > (max - digit) / 10) invalid(suffix, "number too large to fit in target type");
      result = result * 10 + digit;
    }
    return result;
  }

  std::optional<bool> flag(std::string_view suffix) const {
    const auto value = text(suffix);
    if (!value) return std::nullopt;
    // Only these exact lower-case words match after trimming; "True" or "1" fail.
    if (*value == "true") return true;
    if (*value == "false") return false;
    invalid(suffix, "provided string was not `true` or `false`");
  }

  // Comma-separated; pieces trimmed, empty pieces dropped, order and repeats kept.
  std::optional<std::vector<std::string>> list(std::string_view suffix) const {
    const auto value = text(suffix);
    if (!value) return std::nullopt;
    std::vector<std::string> items;
    std::string_view rest = *value;
    // Example: "a, ,b,a" yields [a, b, a]. A value of only commas yields an empty list, which
    // still replaces the configured list, unlike an absent variable.
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = base::trim_white_space(rest.substr(0, comma));
      if (!piece.empty()) items.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return items;
  }

  std::optional<SignerTrustMode> trust_mode(std::string_view suffix) const {
    auto value = text(suffix);
    if (!value) return std::nullopt;
    // Upper-case ASCII is lowered and '-' becomes '_' before comparing, so "Trust-On-First-Use"
    // selects kTrustOnFirstUse; the error message shows this folded text.
    for (char& c : *value) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '-') c = '_';
    }
    for (const auto mode : {SignerTrustMode::kPinnedKeys, SignerTrustMode::kTrustOnFirstUse,
                            SignerTrustMode::kAllowAnySigner}) {
      if (*value == signer_trust_mode_text(mode)) return mode;
    }
    throw SyncError::invalid_config(
        "environment variable `" + full_name(suffix) + "` has unsupported value `" + *value +
        "`; expected `pinned_keys`, `trust_on_first_use`, or `allow_any_signer`");
  }

  std::string full_name(std::string_view suffix) const {
    std::string name(prefix_);
    name.append(suffix);
    return name;
  }

 private:
  [[noreturn]] void invalid(std::string_view suffix, std::string_view reason) const {
    throw SyncError::invalid_config("environment variable `" + full_name(suffix) +
                                    "` is invalid: " + std::string(reason));
  }

  std::string_view prefix_;
  const Environment& environment_;
};

}  // namespace

Environment snapshot_environment() {
  Environment environment;
  // A null environ yields an empty map. Entries without '=' are skipped. A value that is not valid
  // UTF-8 is kept, and fails only if it is read through VariableReader::text.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (!base::is_valid_utf8(name)) continue;
    // The first entry of a name wins, as getenv would find it.
    environment.emplace(std::string(name), std::string(text.substr(equals + 1)));
  }
  return environment;
}

SyncRuntimeConfig SyncRuntimeConfig::from_env(std::string_view prefix) {
  // The snapshot is a temporary that lives until this full expression ends, which covers the whole
  // from_env call and the reader's reference to it.
  return from_env(prefix, snapshot_environment());
}

SyncRuntimeConfig SyncRuntimeConfig::from_env(std::string_view prefix,
                                              const Environment& environment) {
  const VariableReader read(prefix, environment);
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

  SyncRuntimeConfig config;
  // Variables are read in this order, so the first missing or malformed one reported follows it:
  // the sequencer URL comes before AGENT_ID, and so on.
  config.sequencer_base_url = read.required_text("SEQUENCER_BASE_URL");
  SyncConfig& engine = config.engine;
  engine.agent_id = read.required_text("AGENT_ID");
  engine.tenant_id = read.required_text("TENANT_ID");
  engine.store_id = read.required_text("STORE_ID");
  // Unset values fall back to 1000, 100 and 10000. A variable set to 0 is read as 0 and left for
  // validate() to refuse.
  engine.buffer_capacity = read.integer("BUFFER_CAPACITY", kU64Max).value_or(1000);
  engine.batch_size = read.integer("BATCH_SIZE", kU64Max).value_or(100);
  engine.outbox_capacity = read.integer("OUTBOX_CAPACITY", kU64Max).value_or(10000);
  engine.outbox_path = read.text("OUTBOX_PATH");
  engine.state_path = read.text("STATE_PATH");
  engine.confirmation_capacity =
      read.integer("CONFIRMATION_CAPACITY", kU64Max).value_or(kDefaultConfirmationCapacity);
  CommitmentTrustPolicy& trust = engine.commitment_trust;
  // Trust settings left unset keep the CommitmentTrustPolicy defaults: a manifest required, empty
  // lists and kPinnedKeys.
  if (const auto flag = read.flag("REQUIRE_COMMITMENT_MANIFEST")) trust.require_manifest = *flag;
  if (auto ids = read.list("TRUSTED_COMMITMENT_SIGNERS"))
    trust.trusted_signer_ids = std::move(*ids);
  if (auto keys = read.list("TRUSTED_COMMITMENT_PUBLIC_KEYS")) {
    trust.trusted_signer_public_keys = std::move(*keys);
  }
  if (const auto mode = read.trust_mode("COMMITMENT_SIGNER_TRUST_MODE")) trust.signer_trust = *mode;

  auto api_key = read.text("API_KEY");
  auto bearer_token = read.text("BEARER_TOKEN");
  // Both credentials being set is refused even when they are equal. With one set, auth takes its
  // kind; with neither, auth stays empty.
  if (api_key && bearer_token) {
    throw SyncError::invalid_config("environment variables `" + read.full_name("API_KEY") +
                                    "` and `" + read.full_name("BEARER_TOKEN") +
                                    "` are mutually exclusive");
  }
  if (api_key) config.auth.emplace(AuthKind::kApiKey, std::move(*api_key));
  if (bearer_token) config.auth.emplace(AuthKind::kBearerToken, std::move(*bearer_token));

  // The read is bounded by the uint32 maximum, so the cast cannot truncate; unset gives 0.
  config.agent_key_id =
      static_cast<std::uint32_t>(read.integer("AGENT_KEY_ID", kU32Max).value_or(0));
  config.validate();
  return config;
}

}  // namespace veltrane::sync
