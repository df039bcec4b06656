// The local mirror of the ERC-8004 registries: agent identities with their wallet bindings,
// reputation feedback with responses and summaries, validation requests and responses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/erc8004.h"

namespace veltrane::core {

// An identity joins a local uuid to the registry and agent id strings; each wallet proof member is
// optional on its own, so a record can hold a wallet with no proof.
struct AgentIdentity {
  base::Uuid id;
  std::string agent_registry;
  std::string agent_id;
  std::string agent_uri;
  std::optional<std::string> agent_wallet;
  std::optional<std::string> owner_address;
  std::optional<base::Uuid> agent_card_id;
  std::optional<std::string> registration;
  std::optional<std::string> registration_hash;
  std::optional<AgentWalletProofType> wallet_proof_type;
  std::optional<std::string> wallet_proof;
  std::optional<std::int64_t> wallet_proof_chain_id;
  std::optional<base::Timestamp> wallet_proof_deadline;
  // A default-built identity is active.
  bool active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The fields every identity write may carry; absent ones keep (update) or default (register).
struct AgentIdentityFields {
  std::optional<std::string> agent_wallet;
  std::optional<std::string> owner_address;
  std::optional<base::Uuid> agent_card_id;
  std::optional<std::string> registration;
  std::optional<std::string> registration_hash;
  std::optional<AgentWalletProofType> wallet_proof_type;
  std::optional<std::string> wallet_proof;
  std::optional<std::int64_t> wallet_proof_chain_id;
  std::optional<base::Timestamp> wallet_proof_deadline;
  std::optional<bool> active;
};

// Registration adds the registry, agent id and URI as required strings to the shared optional
// fields.
struct RegisterAgentIdentityInput : AgentIdentityFields {
  std::string agent_registry;
  std::string agent_id;
  std::string agent_uri;
};

// Only the URI is added, so an update cannot change the registry or agent id.
struct UpdateAgentIdentityInput : AgentIdentityFields {
  std::optional<std::string> agent_uri;
};

struct AgentIdentityFilter {
  std::optional<std::string> agent_registry;
  std::optional<std::string> agent_id;
  std::optional<std::string> agent_wallet;
  std::optional<std::string> owner_address;
  std::optional<base::Uuid> agent_card_id;
  std::optional<bool> active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct AgentMetadataEntry {
  std::string metadata_key;
  std::string metadata_value;  // bytes
};

// Revocation is kept as is_revoked plus an optional revoked_at, so a revoked entry still exists as
// a record.
struct AgentFeedback {
  base::Uuid id;
  std::string agent_registry;
  std::string agent_id;
  std::string client_address;
  std::int64_t feedback_index = 0;
  // __int128 is a GCC and Clang extension, not standard C++, and value_decimals is a separate byte
  // beside it.
  __int128 value = 0;
  std::uint8_t value_decimals = 0;
  std::optional<std::string> tag1;
  std::optional<std::string> tag2;
  std::optional<std::string> endpoint;
  std::optional<std::string> feedback_uri;
  std::optional<std::string> feedback_hash;
  bool is_revoked = false;
  base::Timestamp created_at;
  std::optional<base::Timestamp> revoked_at;
};

// The giver supplies no feedback_index, revocation state or timestamp; those appear only on the
// stored entry.
struct GiveFeedbackInput {
  __int128 value = 0;
  std::string agent_registry;
  std::string agent_id;
  std::string client_address;
  std::optional<std::string> tag1;
  std::optional<std::string> tag2;
  std::optional<std::string> endpoint;
  std::optional<std::string> feedback_uri;
  std::optional<std::string> feedback_hash;
  std::uint8_t value_decimals = 0;
};

struct AgentFeedbackFilter {
  std::optional<std::string> agent_registry;
  std::optional<std::string> agent_id;
  // client_addresses takes a list, where the other criteria each take a single value;
  // include_revoked is optional.
  std::optional<std::vector<std::string>> client_addresses;
  std::optional<std::string> tag1;
  std::optional<std::string> tag2;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  std::optional<bool> include_revoked;
};

struct FeedbackSummary {
  std::uint64_t count = 0;
  // The summary carries its own decimals byte, like each feedback value.
  __int128 summary_value = 0;
  std::uint8_t summary_value_decimals = 0;
};

// Points back to a feedback entry through registry, agent id, client address and feedback_index,
// not through the entry's uuid.
struct AgentFeedbackResponse {
  base::Uuid id;
  std::string agent_registry;
  std::string agent_id;
  std::string client_address;
  std::int64_t feedback_index = 0;
  std::string responder_address;
  std::string response_uri;
  std::optional<std::string> response_hash;
  base::Timestamp created_at;
};

// The same four fields locate the feedback being answered.
struct AppendFeedbackResponseInput {
  std::string agent_registry;
  std::string agent_id;
  std::string client_address;
  std::string responder_address;
  std::string response_uri;
  std::optional<std::string> response_hash;
  std::int64_t feedback_index = 0;
};

// A request has no uuid; request_hash is the value a response carries to refer to it.
struct AgentValidationRequest {
  std::string request_hash;
  std::string agent_registry;
  std::string agent_id;
  std::string validator_address;
  std::string request_uri;
  base::Timestamp created_at;
};

struct AgentValidationResponse {
  base::Uuid id;
  std::string request_hash;
  std::string agent_registry;
  std::string agent_id;
  std::string validator_address;
  // One unsigned byte, so a response is limited to 0 through 255.
  std::uint8_t response = 0;
  std::optional<std::string> response_uri;
  std::optional<std::string> response_hash;
  std::optional<std::string> tag;
  base::Timestamp created_at;
};

// Repeats the response, hash and tag of a validator for an agent, stamped with last_update rather
// than created_at.
struct AgentValidationStatus {
  std::string validator_address;
  std::string agent_registry;
  std::string agent_id;
  std::uint8_t response = 0;
  std::optional<std::string> response_hash;
  std::optional<std::string> tag;
  base::Timestamp last_update;
};

struct ValidationSummary {
  // count is 64-bit while the average stays one byte, the same range as a single response.
  std::uint64_t count = 0;
  std::uint8_t average_response = 0;  // the mean with its fraction dropped
};

struct RequestValidationInput {
  std::string request_hash;
  std::string agent_registry;
  std::string agent_id;
  std::string validator_address;
  std::string request_uri;
};

// Carries no request_hash or addresses, so the request being answered is not named in this input.
struct RespondValidationInput {
  std::uint8_t response = 0;
  std::optional<std::string> response_uri;
  std::optional<std::string> response_hash;
  std::optional<std::string> tag;
};

}  // namespace veltrane::core
