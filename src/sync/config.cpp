/*
 * Reads the sync runtime configuration from a file or from JSON text, checks it, and prints it as
 * debug text with the credential redacted. from_file reads the bytes and requires UTF-8. from_json
 * then runs read_runtime_config over the document, which nests read_sync_config, read_policy and
 * read_auth through record_read's member tables, and validate checks the parsed values afterwards.
 * JSON faults become serialization errors, value checks invalid_config errors and file faults
 * storage errors. normalize_sequencer_base_url is a separate step that rewrites gRPC schemes
 * before the URL is parsed.
 */
#include "sync/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/redact.h"
#include "base/unicode.h"
#include "base/url.h"
#include "sync/record_read.h"
#include "sync/sync_error.h"

namespace veltrane::sync {
namespace {

using base::json::Reader;
using record_read::MemberRule;
using record_read::Presence;

// Text forms indexed by SignerTrustMode's numeric value. read_enum's index is cast to the enum and
// signer_trust_mode_text indexes back, so this order must match the enum's.
constexpr std::string_view kTrustModeForms[] = {"pinned_keys", "trust_on_first_use",
                                                "allow_any_signer"};
// The same indexing for AuthKind, shared by read_auth and auth_kind_text.
constexpr std::string_view kAuthKindForms[] = {"api_key", "bearer_token"};
// The expectation quoted in every type or length failure of read_auth.
constexpr std::string_view kAuthExpected = "adjacently tagged enum SyncRuntimeAuth";

// Whitespace-only text counts as blank, so validate refuses "  " just as it refuses "".
bool is_blank(std::string_view text) {
  return base::trim_white_space(text).empty();
}

CommitmentTrustPolicy read_policy(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"require_manifest", Presence::kDefaulted},
      {"trusted_signer_ids", Presence::kDefaulted},
      {"trusted_signer_public_keys", Presence::kDefaulted},
      {"signer_trust", Presence::kDefaulted},
  };
  CommitmentTrustPolicy policy;
  // The callback receives the member's index in kMembers, so the case numbers must follow that
  // array's order; default takes index 3, signer_trust.
  record_read::read_record(reader, "CommitmentTrustPolicy", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        policy.require_manifest = record_read::read_bool(reader);
        break;
      case 1:
        policy.trusted_signer_ids = record_read::read_list(reader, record_read::read_string);
        break;
      case 2:
        policy.trusted_signer_public_keys =
            record_read::read_list(reader, record_read::read_string);
        break;
      default:
        policy.signer_trust =
            static_cast<SignerTrustMode>(record_read::read_enum(reader, kTrustModeForms));
    }
  });
  return policy;
}

SyncConfig read_sync_config(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"agent_id", Presence::kRequired},
      {"tenant_id", Presence::kRequired},
      {"store_id", Presence::kRequired},
      {"buffer_capacity", Presence::kRequired},
      {"batch_size", Presence::kRequired},
      {"outbox_capacity", Presence::kRequired},
      {"outbox_path", Presence::kOptional},
      {"state_path", Presence::kOptional},
      {"confirmation_capacity", Presence::kDefaulted},
      {"commitment_trust", Presence::kDefaulted},
  };
  SyncConfig config;
  record_read::read_record(reader, "SyncConfig", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        config.agent_id = record_read::read_string(reader);
        break;
      case 1:
        config.tenant_id = record_read::read_string(reader);
        break;
      case 2:
        config.store_id = record_read::read_string(reader);
        break;
      case 3:
        // Zero is accepted here and refused only by validate.
        config.buffer_capacity = record_read::read_u64(reader, "usize");
        break;
      case 4:
        config.batch_size = record_read::read_u64(reader, "usize");
        break;
      case 5:
        config.outbox_capacity = record_read::read_u64(reader, "usize");
        break;
      case 6:
        config.outbox_path = record_read::read_optional(reader, record_read::read_string);
        break;
      case 7:
        config.state_path = record_read::read_optional(reader, record_read::read_string);
        break;
      case 8:
        config.confirmation_capacity = record_read::read_u64(reader, "usize");
        break;
      // Index 9, commitment_trust, is the default case and reads a nested policy object.
      default:
        config.commitment_trust = read_policy(reader);
    }
  });
  return config;
}

// {"type": kind, "value": text} with the keys in either order, or [kind, text].
SyncRuntimeAuth read_auth(Reader& reader) {
  // Object form: each of the two keys may appear once, and any other key is read and dropped.
  if (reader.begin_object()) {
    std::optional<AuthKind> kind;
    std::optional<std::string> value;
    while (const auto key = reader.next_key()) {
      if (*key == "type") {
        if (kind)
          throw base::json::ParseError("duplicate field `type`", record_read::key_position(reader));
        kind = static_cast<AuthKind>(record_read::read_enum(reader, kAuthKindForms));
      } else if (*key == "value") {
        if (value)
          throw base::json::ParseError("duplicate field `value`",
                                       record_read::key_position(reader));
        value = record_read::read_string(reader);
      } else {
        // An unknown key's value is consumed so that the loop lands on the next key.
        reader.read_value();
      }
    }
    // Both fields are checked only after the object ends, so the keys may come in either order.
    if (!kind) reader.fail("missing field `type`");
    if (!value) reader.fail("missing field `value`");
    return SyncRuntimeAuth(*kind, std::move(*value));
  }
  // Array form: the first element is the kind and the second is the credential text.
  if (reader.begin_array()) {
    // An empty or one-element array fails with its length in the message.
    if (!reader.next_element())
      reader.fail("invalid length 0, expected " + std::string(kAuthExpected));
    const auto kind = static_cast<AuthKind>(record_read::read_enum(reader, kAuthKindForms));
    if (!reader.next_element())
      reader.fail("invalid length 1, expected " + std::string(kAuthExpected));
    std::string value = record_read::read_string(reader);
    reader.end_array();
    return SyncRuntimeAuth(kind, std::move(value));
  }
  // A bare string in place of the credential object is most likely the credential itself, so
  // the message does not repeat it.
  if (reader.peek() == '"') {
    // The string is consumed, and the message names only its JSON type.
    reader.read_value();
    reader.fail("invalid type: string, expected " + std::string(kAuthExpected));
  }
  // Any other kind of value fails through record_read with the same expectation.
  record_read::fail_invalid_type(reader, kAuthExpected);
}

SyncRuntimeConfig read_runtime_config(Reader& reader) {
  static constexpr MemberRule kMembers[] = {
      {"engine", Presence::kRequired},
      {"sequencer_base_url", Presence::kRequired},
      {"auth", Presence::kOptional},
      {"agent_key_id", Presence::kRequired},
  };
  SyncRuntimeConfig config;
  // Case order follows kMembers; default reads agent_key_id as an unsigned 32-bit value.
  record_read::read_record(reader, "SyncRuntimeConfig", kMembers, [&](std::size_t member) {
    switch (member) {
      case 0:
        config.engine = read_sync_config(reader);
        break;
      case 1:
        config.sequencer_base_url = record_read::read_string(reader);
        break;
      case 2:
        config.auth = record_read::read_optional(reader, read_auth);
        break;
      default:
        config.agent_key_id = record_read::read_u32(reader);
    }
  });
  return config;
}

// The text in JSON-escaped form, as append_escaped_string writes it.
std::string json_quoted(std::string_view text) {
  std::string out;
  base::json::append_escaped_string(out, text);
  return out;
}

std::string optional_quoted(const std::optional<std::string>& text) {
  // Present text prints as Some("...") and absent text as None.
  return text ? "Some(" + json_quoted(*text) + ")" : "None";
}

std::string quoted_list(const std::vector<std::string>& texts) {
  // Elements are joined by ", " inside brackets, and an empty list prints [].
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_quoted(texts[i]);
  }
  return out + "]";
}

// The cause of a failed read as the system describes it, with its error number.
std::string os_error_text(int error) {
  // strerror's text followed by the number: errno 2 gives "<text> (os error 2)".
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Reads the whole file; returns the failure's description in `error` instead.
std::optional<std::string> read_file(const std::string& path, std::string& error) {
  // O_CLOEXEC keeps the descriptor from passing to any program this process executes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = os_error_text(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    // Reads until read returns 0. Positive counts are appended, and EINTR retries the call instead
    // of failing.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    // errno is captured before close, which could change it.
    error = os_error_text(errno);
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  // UTF-8 is checked only after the whole file is read and closed, and an invalid file fails
  // without any of its text in the message.
  if (!base::is_valid_utf8(text)) {
    error = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::string_view signer_trust_mode_text(SignerTrustMode mode) {
  // mode must be one of the three declared values, because it indexes kTrustModeForms directly.
  return kTrustModeForms[static_cast<std::size_t>(mode)];
}

std::string_view auth_kind_text(AuthKind kind) {
  return kAuthKindForms[static_cast<std::size_t>(kind)];
}

void SyncConfig::validate() const {
  // The checks run in this order and the first failure throws, so a config with several faults
  // reports only the earliest one.
  if (is_blank(agent_id)) throw SyncError::invalid_config("agent_id must not be empty");
  if (is_blank(tenant_id)) throw SyncError::invalid_config("tenant_id must not be empty");
  if (is_blank(store_id)) throw SyncError::invalid_config("store_id must not be empty");
  if (buffer_capacity == 0) {
    throw SyncError::invalid_config("buffer_capacity must be greater than 0");
  }
  if (batch_size == 0) throw SyncError::invalid_config("batch_size must be greater than 0");
  if (outbox_capacity == 0) {
    throw SyncError::invalid_config("outbox_capacity must be greater than 0");
  }
  if (confirmation_capacity == 0) {
    throw SyncError::invalid_config("confirmation_capacity must be greater than 0");
  }
  // An absent path passes; only a present one must be non-blank.
  if (outbox_path && is_blank(*outbox_path)) {
    throw SyncError::invalid_config("outbox_path must not be empty when provided");
  }
  if (state_path && is_blank(*state_path)) {
    throw SyncError::invalid_config("state_path must not be empty when provided");
  }
  // Each signer id and each public key must be non-blank, and an empty list passes.
  for (const std::string& id : commitment_trust.trusted_signer_ids) {
    if (is_blank(id)) {
      throw SyncError::invalid_config("trusted commitment signer ids must not be empty");
    }
  }
  for (const std::string& key : commitment_trust.trusted_signer_public_keys) {
    if (is_blank(key)) {
      throw SyncError::invalid_config("trusted commitment signer public keys must not be empty");
    }
  }
}

void SyncRuntimeConfig::validate() const {
  // The engine's checks run first, so their failures come before any of the runtime's own.
  engine.validate();
  if (is_blank(sequencer_base_url)) {
    throw SyncError::invalid_config("sequencer_base_url must not be empty");
  }
  // The messages name the credential kind but never include its value.
  if (auth && is_blank(auth->value())) {
    throw SyncError::invalid_config(auth->kind() == AuthKind::kApiKey
                                        ? "sync runtime api key must not be empty"
                                        : "sync runtime bearer token must not be empty");
  }
  // A CR or LF would split the header it travels in; the text names no part of the credential.
  if (auth && base::has_control_character(auth->value())) {
    throw SyncError::invalid_config(
        auth->kind() == AuthKind::kApiKey
            ? "sync runtime api key must not contain control characters (such as CR or LF)"
            : "sync runtime bearer token must not contain control characters (such as CR or LF)");
  }
}

SyncRuntimeConfig SyncRuntimeConfig::from_json(std::string_view text) {
  SyncRuntimeConfig config;
  try {
    // Only JSON read failures become serialization errors. validate runs outside the try, so its
    // invalid_config errors pass through unchanged.
    config = record_read::read_document(text, read_runtime_config);
  } catch (const base::json::Error& e) {
    throw SyncError::serialization(e.what());
  }
  config.validate();
  return config;
}

SyncRuntimeConfig SyncRuntimeConfig::from_file(const std::string& path) {
  std::string error;
  const auto text = read_file(path, error);
  if (!text) {
    // The message carries the path and read_file's description of the cause.
    throw SyncError::storage("failed to read sync runtime config `" + path + "`: " + error);
  }
  return from_json(*text);
}

std::string normalize_sequencer_base_url(std::string_view configured) {
  const std::string_view trimmed = base::trim_white_space(configured);
  std::string text(trimmed);
  if (text.starts_with("grpc://")) {
    text.replace(0, 7, "http://");
  } else if (text.starts_with("grpcs://")) {
    text.replace(0, 8, "https://");
  }
  try {
    base::Url url = base::parse_url(text);
    // This SyncError is not caught below, because the catch takes only UrlError.
    if (url.host().empty()) throw SyncError::invalid_config("sequencer URL must include a host");
    return base::base_url_text(std::move(url));
  } catch (const base::UrlError& e) {
    // An unsupported scheme names only the scheme. Other URL faults quote the trimmed text as
    // configured, from before the scheme rewrite.
    if (e.kind() == base::UrlErrorKind::kUnsupportedScheme) {
      throw SyncError::invalid_config("unsupported sequencer URL scheme `" + e.scheme() + "`");
    }
    throw SyncError::invalid_config("invalid sequencer URL `" + std::string(trimmed) +
                                    "`: " + e.what());
  }
}

std::string to_debug_string(const CommitmentTrustPolicy& policy) {
  // Signer ids and keys print quoted, and signer_trust prints its text form.
  return std::string("CommitmentTrustPolicy { require_manifest: ") +
         (policy.require_manifest ? "true" : "false") +
         ", trusted_signer_ids: " + quoted_list(policy.trusted_signer_ids) +
         ", trusted_signer_public_keys: " + quoted_list(policy.trusted_signer_public_keys) +
         ", signer_trust: " + std::string(signer_trust_mode_text(policy.signer_trust)) + " }";
}

std::string to_debug_string(const SyncConfig& config) {
  return "SyncConfig { agent_id: " + json_quoted(config.agent_id) +
         ", tenant_id: " + json_quoted(config.tenant_id) +
         ", store_id: " + json_quoted(config.store_id) +
         ", buffer_capacity: " + std::to_string(config.buffer_capacity) +
         ", batch_size: " + std::to_string(config.batch_size) +
         ", outbox_capacity: " + std::to_string(config.outbox_capacity) +
         ", outbox_path: " + optional_quoted(config.outbox_path) +
         ", state_path: " + optional_quoted(config.state_path) +
         ", confirmation_capacity: " + std::to_string(config.confirmation_capacity) +
         ", commitment_trust: " + to_debug_string(config.commitment_trust) + " }";
}

std::string to_debug_string(const SyncRuntimeAuth& auth) {
  // Only the kind is printed; the credential value never appears.
  return std::string(auth.kind() == AuthKind::kApiKey ? "ApiKey" : "BearerToken") + "(<redacted>)";
}

std::string to_debug_string(const SyncRuntimeConfig& config) {
  // auth prints as Some(ApiKey(<redacted>)), Some(BearerToken(<redacted>)) or None.
  return "SyncRuntimeConfig { engine: " + to_debug_string(config.engine) +
         ", sequencer_base_url: " + json_quoted(config.sequencer_base_url) +
         ", auth: " + (config.auth ? "Some(" + to_debug_string(*config.auth) + ")" : "None") +
         ", agent_key_id: " + std::to_string(config.agent_key_id) + " }";
}

// The stream operators write the same text as to_debug_string.
std::ostream& operator<<(std::ostream& out, const CommitmentTrustPolicy& policy) {
  return out << to_debug_string(policy);
}

std::ostream& operator<<(std::ostream& out, const SyncConfig& config) {
  return out << to_debug_string(config);
}

std::ostream& operator<<(std::ostream& out, const SyncRuntimeAuth& auth) {
  return out << to_debug_string(auth);
}

std::ostream& operator<<(std::ostream& out, const SyncRuntimeConfig& config) {
  return out << to_debug_string(config);
}

}  // namespace veltrane::sync
