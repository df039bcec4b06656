// The sync runtime's configuration: the engine's settings, the sequencer's base URL, the
// optional credential and the agent key id; read from a JSON document, a file or the
// environment, and checked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::sync {

// Which signers of remote commitments are trusted.
enum class SignerTrustMode {
  kPinnedKeys,       // "pinned_keys"
  kTrustOnFirstUse,  // "trust_on_first_use"
  kAllowAnySigner,   // "allow_any_signer"
};

std::string_view signer_trust_mode_text(SignerTrustMode mode);

struct CommitmentTrustPolicy {
  bool require_manifest = true;
  std::vector<std::string> trusted_signer_ids;
  std::vector<std::string> trusted_signer_public_keys;
  SignerTrustMode signer_trust = SignerTrustMode::kPinnedKeys;

  friend bool operator==(const CommitmentTrustPolicy&, const CommitmentTrustPolicy&) = default;
};

inline constexpr std::uint64_t kDefaultConfirmationCapacity = 1000;

// The sync engine's own settings. Texts are held exactly as given.
struct SyncConfig {
  std::string agent_id;
  std::string tenant_id;
  std::string store_id;
  std::uint64_t buffer_capacity = 0;
  std::uint64_t batch_size = 0;
  std::uint64_t outbox_capacity = 0;
  std::optional<std::string> outbox_path;
  std::optional<std::string> state_path;
  std::uint64_t confirmation_capacity = kDefaultConfirmationCapacity;
  CommitmentTrustPolicy commitment_trust;

  // Throws SyncError kInvalidConfig naming the first rule broken: blank ids, zero capacities,
  // blank paths when given, blank trust-list entries.
  void validate() const;

  friend bool operator==(const SyncConfig&, const SyncConfig&) = default;
};

enum class AuthKind {
  kApiKey,       // "api_key"
  kBearerToken,  // "bearer_token"
};

std::string_view auth_kind_text(AuthKind kind);

// The credential sent to the sequencer. Its value is a secret: no text form, error message or
// debug output of the configuration shows it.
class SyncRuntimeAuth {
 public:
  SyncRuntimeAuth(AuthKind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

  AuthKind kind() const { return kind_; }
  const std::string& value() const { return value_; }

  friend bool operator==(const SyncRuntimeAuth&, const SyncRuntimeAuth&) = default;

 private:
  AuthKind kind_;
  std::string value_;
};

// Environment variables by name, as one snapshot of the process environment.
using Environment = std::map<std::string, std::string, std::less<>>;

struct SyncRuntimeConfig {
  SyncConfig engine;
  std::string sequencer_base_url;
  std::optional<SyncRuntimeAuth> auth;
  std::uint32_t agent_key_id = 0;

  // Reads one JSON document and validates it. Throws SyncError: kSerialization with the
  // reader's message and position when the document does not read, kInvalidConfig when a
  // rule fails.
  static SyncRuntimeConfig from_json(std::string_view text);

  // Reads the file at `path` as UTF-8 text, then as from_json. A file that cannot be read
  // throws SyncError kStorage "failed to read sync runtime config `<path>`: <cause>".
  static SyncRuntimeConfig from_file(const std::string& path);

  // Builds the configuration from the variables named `prefix` + AGENT_ID, TENANT_ID, ... in
  // one snapshot of the process environment, and validates it. Throws SyncError
  // kInvalidConfig.
  static SyncRuntimeConfig from_env(std::string_view prefix);
  static SyncRuntimeConfig from_env(std::string_view prefix, const Environment& environment);

  // SyncConfig::validate on `engine`, then a non-blank sequencer URL and credential.
  // Throws SyncError kInvalidConfig.
  void validate() const;

  friend bool operator==(const SyncRuntimeConfig&, const SyncRuntimeConfig&) = default;
};

inline constexpr std::string_view kDefaultEnvironmentPrefix = "VELTRANE_SYNC_";

// The process environment now; entries whose name is not valid UTF-8 are left out.
Environment snapshot_environment();

// The sequencer base URL as the transport uses it: trimmed, a grpc:// or grpcs:// prefix
// turned into http:// or https://, parsed as an http(s) URL with a host, normalised, without
// trailing slashes. Throws SyncError kInvalidConfig ("invalid sequencer URL `...`: ...",
// "unsupported sequencer URL scheme `...`", "sequencer URL must include a host").
std::string normalize_sequencer_base_url(std::string_view configured);

// Debug forms listing every field, with the credential shown as <redacted>.
std::string to_debug_string(const CommitmentTrustPolicy& policy);
std::string to_debug_string(const SyncConfig& config);
std::string to_debug_string(const SyncRuntimeAuth& auth);
std::string to_debug_string(const SyncRuntimeConfig& config);
std::ostream& operator<<(std::ostream& out, const CommitmentTrustPolicy& policy);
std::ostream& operator<<(std::ostream& out, const SyncConfig& config);
std::ostream& operator<<(std::ostream& out, const SyncRuntimeAuth& auth);
std::ostream& operator<<(std::ostream& out, const SyncRuntimeConfig& config);

}  // namespace veltrane::sync
