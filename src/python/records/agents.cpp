/*
 * Converts the agent registry records of the core layer into the Python record classes and
 * describes those classes to Python. Each *_to_py function receives its core record, moves the
 * text members across and assigns ids, flags, scores and timestamps directly. Integer values that
 * Python sees as text become decimal strings through int128_text or std::to_string, and an
 * optional proof type becomes its enum text. The FieldDef tables name each attribute, with doc
 * text for values given in string form. record_class joins each table to a Python class name and
 * docstring.
 */
#include "python/records/agents.h"

#include <algorithm>
#include <utility>

#include "core/enums/enum_text.h"
#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Doc text records the formats of registration, wallet_proof_type, wallet_proof_chain_id and
// wallet_proof_deadline.
constexpr FieldDef kAgentIdentityFields[] = {
    field<&AgentIdentity::id>("id"),
    field<&AgentIdentity::agent_registry>("agent_registry"),
    field<&AgentIdentity::agent_id>("agent_id"),
    field<&AgentIdentity::agent_uri>("agent_uri"),
    field<&AgentIdentity::agent_wallet>("agent_wallet"),
    field<&AgentIdentity::owner_address>("owner_address"),
    field<&AgentIdentity::agent_card_id>("agent_card_id"),
    field<&AgentIdentity::registration>("registration", "JSON-encoded registration document"),
    field<&AgentIdentity::registration_hash>("registration_hash"),
    field<&AgentIdentity::wallet_proof_type>("wallet_proof_type",
                                             "Snake-case proof type: eip712 or erc1271"),
    field<&AgentIdentity::wallet_proof>("wallet_proof"),
    field<&AgentIdentity::wallet_proof_chain_id>("wallet_proof_chain_id",
                                                 "Chain id as a decimal string"),
    field<&AgentIdentity::wallet_proof_deadline>("wallet_proof_deadline", "RFC3339 timestamp"),
    field<&AgentIdentity::active>("active"),
    field<&AgentIdentity::created_at>("created_at"),
    field<&AgentIdentity::updated_at>("updated_at"),
};

// feedback_index and value reach Python as decimal strings, so their doc text gives that form;
// value_decimals stays a number.
constexpr FieldDef kAgentFeedbackFields[] = {
    field<&AgentFeedback::id>("id"),
    field<&AgentFeedback::agent_registry>("agent_registry"),
    field<&AgentFeedback::agent_id>("agent_id"),
    field<&AgentFeedback::client_address>("client_address"),
    field<&AgentFeedback::feedback_index>("feedback_index", "Feedback index as a decimal string"),
    field<&AgentFeedback::value>("value", "Signed integer value as a decimal string"),
    field<&AgentFeedback::value_decimals>("value_decimals"),
    field<&AgentFeedback::tag1>("tag1"),
    field<&AgentFeedback::tag2>("tag2"),
    field<&AgentFeedback::endpoint>("endpoint"),
    field<&AgentFeedback::feedback_uri>("feedback_uri"),
    field<&AgentFeedback::feedback_hash>("feedback_hash"),
    field<&AgentFeedback::is_revoked>("is_revoked"),
    field<&AgentFeedback::created_at>("created_at"),
    field<&AgentFeedback::revoked_at>("revoked_at"),
};

constexpr FieldDef kFeedbackSummaryFields[] = {
    field<&FeedbackSummary::count>("count", "Count as a decimal string"),
    field<&FeedbackSummary::summary_value>("summary_value", "Aggregate value as a decimal string"),
    field<&FeedbackSummary::summary_value_decimals>("summary_value_decimals"),
};

constexpr FieldDef kValidationRequestFields[] = {
    field<&AgentValidationRequest::request_hash>("request_hash"),
    field<&AgentValidationRequest::agent_registry>("agent_registry"),
    field<&AgentValidationRequest::agent_id>("agent_id"),
    field<&AgentValidationRequest::validator_address>("validator_address"),
    field<&AgentValidationRequest::request_uri>("request_uri"),
    field<&AgentValidationRequest::created_at>("created_at"),
};

// The 0-100 range is doc text only; validation_response_to_py passes response through unchanged.
constexpr FieldDef kValidationResponseFields[] = {
    field<&AgentValidationResponse::id>("id"),
    field<&AgentValidationResponse::request_hash>("request_hash"),
    field<&AgentValidationResponse::agent_registry>("agent_registry"),
    field<&AgentValidationResponse::agent_id>("agent_id"),
    field<&AgentValidationResponse::validator_address>("validator_address"),
    field<&AgentValidationResponse::response>("response", "Validation score (0-100)"),
    field<&AgentValidationResponse::response_uri>("response_uri"),
    field<&AgentValidationResponse::response_hash>("response_hash"),
    field<&AgentValidationResponse::tag>("tag"),
    field<&AgentValidationResponse::created_at>("created_at"),
};

constexpr FieldDef kValidationStatusFields[] = {
    field<&AgentValidationStatus::validator_address>("validator_address"),
    field<&AgentValidationStatus::agent_registry>("agent_registry"),
    field<&AgentValidationStatus::agent_id>("agent_id"),
    field<&AgentValidationStatus::response>("response"),
    field<&AgentValidationStatus::response_hash>("response_hash"),
    field<&AgentValidationStatus::tag>("tag"),
    field<&AgentValidationStatus::last_update>("last_update"),
};

constexpr FieldDef kValidationSummaryFields[] = {
    field<&ValidationSummary::count>("count", "Count as a decimal string"),
    field<&ValidationSummary::average_response>("average_response"),
};

}  // namespace

// Writes a signed 128-bit value in decimal, since std::to_string has no overload for __int128.
// Digits come out least significant first and are reversed at the end. For -120, the magnitude 120
// gives '0', '2', '1', then '-' is appended, and reversal yields "-120".
std::string int128_text(__int128 value) {
  // Negating in the signed type would overflow at -2^127. In the unsigned type the cast gives
  // 2^127, its complement is 2^127 - 1, and adding 1 restores 2^127.
  const bool negative = value < 0;
  // Magnitude in the unsigned type, so the most negative value is written exactly.
  unsigned __int128 magnitude =
      negative ? ~static_cast<unsigned __int128>(value) + 1 : static_cast<unsigned __int128>(value);
  std::string digits;
  // The do-while emits at least one digit, so zero becomes "0" rather than an empty string.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign is appended after the digits so that the reversal puts it first.
  if (negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Takes the core record by value so its members can be moved out; a caller passing an rvalue
// avoids copying the strings.
AgentIdentity agent_identity_to_py(core::AgentIdentity a) {
  AgentIdentity out;
  out.id = a.id;
  out.agent_registry = std::move(a.agent_registry);
  out.agent_id = std::move(a.agent_id);
  out.agent_uri = std::move(a.agent_uri);
  out.agent_wallet = std::move(a.agent_wallet);
  out.owner_address = std::move(a.owner_address);
  out.agent_card_id = a.agent_card_id;
  out.registration = std::move(a.registration);
  out.registration_hash = std::move(a.registration_hash);
  // An absent proof type leaves wallet_proof_type unset; a present one becomes enum_text's result,
  // copied into an owned std::string.
  if (a.wallet_proof_type)
    out.wallet_proof_type = std::string(core::enum_text(*a.wallet_proof_type));
  out.wallet_proof = std::move(a.wallet_proof);
  // Cast to std::uint64_t so std::to_string uses its unsigned 64-bit overload; an absent chain id
  // stays absent.
  if (a.wallet_proof_chain_id) {
    out.wallet_proof_chain_id =
        std::to_string(static_cast<std::uint64_t>(*a.wallet_proof_chain_id));
  }
  out.wallet_proof_deadline = a.wallet_proof_deadline;
  out.active = a.active;
  out.created_at = a.created_at;
  out.updated_at = a.updated_at;
  return out;
}

AgentFeedback agent_feedback_to_py(core::AgentFeedback f) {
  AgentFeedback out;
  out.id = f.id;
  out.agent_registry = std::move(f.agent_registry);
  out.agent_id = std::move(f.agent_id);
  out.client_address = std::move(f.client_address);
  // feedback_index goes through the unsigned 64-bit std::to_string. value goes through
  // int128_text, which prints the full signed 128-bit range.
  out.feedback_index = std::to_string(static_cast<std::uint64_t>(f.feedback_index));
  out.value = int128_text(f.value);
  out.value_decimals = f.value_decimals;
  out.tag1 = std::move(f.tag1);
  out.tag2 = std::move(f.tag2);
  out.endpoint = std::move(f.endpoint);
  out.feedback_uri = std::move(f.feedback_uri);
  out.feedback_hash = std::move(f.feedback_hash);
  out.is_revoked = f.is_revoked;
  out.created_at = f.created_at;
  out.revoked_at = f.revoked_at;
  return out;
}

// Takes a const reference rather than a value, because every member is either converted to text or
// a plain number, so nothing is moved out.
FeedbackSummary feedback_summary_to_py(const core::FeedbackSummary& s) {
  return FeedbackSummary{std::to_string(s.count), int128_text(s.summary_value),
                         s.summary_value_decimals};
}

// Brace initialisation fills the members in declaration order, so these arguments must stay in
// step with the struct's member order.
AgentValidationRequest validation_request_to_py(core::AgentValidationRequest r) {
  return AgentValidationRequest{std::move(r.request_hash), std::move(r.agent_registry),
                                std::move(r.agent_id),     std::move(r.validator_address),
                                std::move(r.request_uri),  r.created_at};
}

// id, response and created_at are copied; the rest are moved, in the order the struct declares its
// members.
AgentValidationResponse validation_response_to_py(core::AgentValidationResponse r) {
  return AgentValidationResponse{r.id,
                                 std::move(r.request_hash),
                                 std::move(r.agent_registry),
                                 std::move(r.agent_id),
                                 std::move(r.validator_address),
                                 r.response,
                                 std::move(r.response_uri),
                                 std::move(r.response_hash),
                                 std::move(r.tag),
                                 r.created_at};
}

// response and last_update are copied; the other members are moved from the by-value argument.
AgentValidationStatus validation_status_to_py(core::AgentValidationStatus s) {
  return AgentValidationStatus{std::move(s.validator_address),
                               std::move(s.agent_registry),
                               std::move(s.agent_id),
                               s.response,
                               std::move(s.response_hash),
                               std::move(s.tag),
                               s.last_update};
}

// count becomes a decimal string through std::to_string; average_response passes through as it is.
ValidationSummary validation_summary_to_py(const core::ValidationSummary& s) {
  return ValidationSummary{std::to_string(s.count), s.average_response};
}

// record_class takes the Python class name and docstring as ordinary arguments, whereas
// input_class takes its docstring as a template argument. constinit still requires each call to be
// a constant expression.
constinit ClassDef AgentIdentity::py_class = record_class<AgentIdentity, kAgentIdentityFields>(
    "AgentIdentity", "An ERC-8004 agent identity record.");
constinit ClassDef AgentFeedback::py_class = record_class<AgentFeedback, kAgentFeedbackFields>(
    "AgentFeedback", "A feedback entry about an agent.");
constinit ClassDef FeedbackSummary::py_class =
    record_class<FeedbackSummary, kFeedbackSummaryFields>(
        "FeedbackSummary", "Aggregate feedback summary for an agent.");
constinit ClassDef AgentValidationRequest::py_class =
    record_class<AgentValidationRequest, kValidationRequestFields>(
        "AgentValidationRequest", "A validation request submitted for an agent.");
constinit ClassDef AgentValidationResponse::py_class =
    record_class<AgentValidationResponse, kValidationResponseFields>(
        "AgentValidationResponse", "A validator's response to a validation request.");
constinit ClassDef AgentValidationStatus::py_class =
    record_class<AgentValidationStatus, kValidationStatusFields>(
        "AgentValidationStatus", "Current validation status for a request hash.");
constinit ClassDef ValidationSummary::py_class =
    record_class<ValidationSummary, kValidationSummaryFields>(
        "ValidationSummary", "Aggregate validation summary for an agent.");

}  // namespace veltrane::python
