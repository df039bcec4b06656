// Record classes of the ERC-8004 registries. Counts, indexes, chain ids and signed feedback
// values are held as decimal text, since they may exceed what callers expect of an int.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "base/uuid.h"
#include "core/models/erc8004.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Python-side copy of the core identity record, filled by agent_identity_to_py; the optional
// members hold values the core record may lack, and active starts false when nothing sets it.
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
  std::optional<std::string> wallet_proof_type;
  std::optional<std::string> wallet_proof;
  // The wallet proof chain id is decimal text like the other chain ids, while the proof deadline
  // is an optional timestamp.
  std::optional<std::string> wallet_proof_chain_id;
  std::optional<base::Timestamp> wallet_proof_deadline;
  bool active = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  // Each record carries one static ClassDef that describes it to Python.
  static ClassDef py_class;
};

struct AgentFeedback {
  base::Uuid id;
  std::string agent_registry;
  std::string agent_id;
  std::string client_address;
  std::string feedback_index;
  // The signed feedback amount as decimal text; its decimals count sits beside it as a plain
  // 64-bit integer.
  std::string value;
  std::int64_t value_decimals = 0;
  std::optional<std::string> tag1;
  std::optional<std::string> tag2;
  std::optional<std::string> endpoint;
  std::optional<std::string> feedback_uri;
  std::optional<std::string> feedback_hash;
  // is_revoked starts false, and revoked_at is a separate optional that this struct does not tie
  // to the flag.
  bool is_revoked = false;
  base::Timestamp created_at;
  std::optional<base::Timestamp> revoked_at;
  static ClassDef py_class;
};

// Aggregate over feedback records: count and summary_value are decimal text,
// summary_value_decimals a plain integer.
struct FeedbackSummary {
  std::string count;
  std::string summary_value;
  std::int64_t summary_value_decimals = 0;
  static ClassDef py_class;
};

// A validation request carries no Uuid, unlike the response record; request_hash is the field that
// responses and statuses repeat.
struct AgentValidationRequest {
  std::string request_hash;
  std::string agent_registry;
  std::string agent_id;
  std::string validator_address;
  std::string request_uri;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct AgentValidationResponse {
  base::Uuid id;
  std::string request_hash;
  std::string agent_registry;
  std::string agent_id;
  std::string validator_address;
  // response is a whole 64-bit number, not decimal text, here and in AgentValidationStatus.
  std::int64_t response = 0;
  std::optional<std::string> response_uri;
  std::optional<std::string> response_hash;
  std::optional<std::string> tag;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct AgentValidationStatus {
  std::string validator_address;
  std::string agent_registry;
  std::string agent_id;
  std::int64_t response = 0;
  std::optional<std::string> response_hash;
  std::optional<std::string> tag;
  base::Timestamp last_update;
  static ClassDef py_class;
};

struct ValidationSummary {
  std::string count;
  // count is decimal text while average_response is a whole 64-bit number, so any fraction of the
  // average is not held.
  std::int64_t average_response = 0;
  static ClassDef py_class;
};

// Base-10 digits, with "-" when negative; the whole signed 128-bit range.
std::string int128_text(__int128 value);

// These converters take core records by value, so a caller can move one in and its strings can
// move into the result; the two summary converters take a const reference instead.
AgentIdentity agent_identity_to_py(core::AgentIdentity identity);
AgentFeedback agent_feedback_to_py(core::AgentFeedback feedback);
FeedbackSummary feedback_summary_to_py(const core::FeedbackSummary& summary);
AgentValidationRequest validation_request_to_py(core::AgentValidationRequest request);
AgentValidationResponse validation_response_to_py(core::AgentValidationResponse response);
AgentValidationStatus validation_status_to_py(core::AgentValidationStatus status);
ValidationSummary validation_summary_to_py(const core::ValidationSummary& summary);

}  // namespace veltrane::python
