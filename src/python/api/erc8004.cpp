/*
 * Exposes the ERC-8004 identity, reputation and validation registries to Python as the Erc8004
 * class. Each function turns Python-side strings into core values first: UUIDs, proof-type enums,
 * 64-bit chain ids, RFC3339 deadlines, signed 128-bit feedback values and single-byte scores. A
 * malformed argument therefore raises an ArgumentError before storage is reached. Registration,
 * updates and feedback go through the embedded facade with only the backend. Every other call goes
 * straight to one of three repositories. Results come back as Python record types, and a lookup
 * that finds nothing becomes None.
 */
#include "python/api/erc8004.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/agent_identities.h"
#include "db/repos/agent_reputation.h"
#include "db/repos/agent_validation.h"
#include "embedded/facade/erc8004.h"
#include "python/binding/frame.h"
#include "python/records/agents.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

using OptText = std::optional<std::string>;
using OptTexts = std::optional<std::vector<std::string>>;

// This is the single path by which every method here reaches storage. No feature check is made on
// the way, unlike the finance classes.
const db::DatabaseBackend& backend(const Erc8004& api) {
  return api.store().backend();
}

// An absent value stays absent, so the field is left unset rather than defaulted. Text that the
// enum parser does not accept, including a different spelling of a valid name, raises an
// ArgumentError that quotes the text.
std::optional<core::AgentWalletProofType> parse_proof_type(const OptText& text) {
  if (!text) return std::nullopt;
  if (auto type = core::parse_enum<core::AgentWalletProofType>(*text).value) return type;
  throw ArgumentError("Invalid agent wallet proof type: " + *text);
}

// The name is passed through so that a parse failure names the argument. Because the value is
// reinterpreted rather than range-checked against the signed type, "18446744073709551615" is
// stored as -1.
std::optional<std::int64_t> parse_chain_id(const OptText& text, std::string_view name) {
  if (!text) return std::nullopt;
  // Stored as the same 64 bits.
  return static_cast<std::int64_t>(parse_u64_string_arg(*text, name));
}

// One optional sign and decimal digits within the signed 128-bit range.
__int128 parse_i128_arg(std::string_view text) {
  // Every refusal uses this one message, which names no argument. give_feedback is the only
  // caller, so the message always concerns its value.
  const auto refuse = [] { throw ArgumentError("Invalid value: expected integer string"); };
  bool negative = false;
  // At most one leading sign is removed. "+" or "-" on its own, like the empty string, leaves
  // nothing and is refused just below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) refuse();
  // The magnitude bound depends on the sign because the signed range is asymmetric. A negative
  // value may reach 2^127, while a positive one may only reach 2^127 - 1.
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 127) - (negative ? 0 : 1);
  unsigned __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') refuse();
    const auto digit = static_cast<unsigned>(c - '0');
    // This tests value * 10 + digit > limit without computing the product, so the check itself
    // cannot overflow. For example, with the positive limit ending in ...727, a final digit of 8
    // after ...72 makes (limit - 8) / 10 smaller than the value, and the input is refused.
    if (value > (limit - digit) / 10) refuse();
    value = value * 10 + digit;
  }
  // Negation is done on the unsigned magnitude by two's complement: "-42" gives ~42 + 1, which is
  // -42 once cast. A magnitude of exactly 2^127 maps to the minimum signed value, which could not
  // have been negated as a signed number.
  return negative ? static_cast<__int128>(~value + 1) : static_cast<__int128>(value);
}

// Accepts 0 through 255 inclusive, so 256 is refused with the argument's name. The check happens
// before narrowing, so large inputs are never silently truncated.
std::uint8_t parse_small(std::uint32_t value, const char* name) {
  if (value > 255) throw ArgumentError(std::string("Invalid ") + name + ": out of range");
  return static_cast<std::uint8_t>(value);
}

// The ten fields shared by register and update, parsed in their fixed order.
void fill_fields(core::AgentIdentityFields& f, OptText agent_wallet, OptText owner_address,
                 const OptText& agent_card_id, OptText registration, OptText registration_hash,
                 const OptText& wallet_proof_type, OptText wallet_proof,
                 const OptText& wallet_proof_chain_id, const OptText& wallet_proof_deadline,
                 std::optional<bool> active) {
  // The fallible parses run before any plain field is stored. When several arguments are bad, the
  // error reports the first in this order: agent_card_id, proof type, chain id, then deadline.
  f.agent_card_id = parse_optional_uuid_arg(agent_card_id, "agent_card_id");
  f.wallet_proof_type = parse_proof_type(wallet_proof_type);
  f.wallet_proof_chain_id = parse_chain_id(wallet_proof_chain_id, "wallet_proof_chain_id");
  f.wallet_proof_deadline =
      parse_optional_timestamp_arg(wallet_proof_deadline, "wallet_proof_deadline");
  f.agent_wallet = std::move(agent_wallet);
  f.owner_address = std::move(owner_address);
  f.registration = std::move(registration);
  f.registration_hash = std::move(registration_hash);
  f.wallet_proof = std::move(wallet_proof);
  f.active = active;
}

// Shared by list and count, so both accept the same arguments and refuse a bad agent_card_id with
// the same message. Arguments left as None stay unset in the filter.
core::AgentIdentityFilter identity_filter(OptText agent_registry, OptText agent_id,
                                          OptText agent_wallet, OptText owner_address,
                                          const OptText& agent_card_id, std::optional<bool> active,
                                          std::optional<std::uint32_t> limit,
                                          std::optional<std::uint32_t> offset) {
  core::AgentIdentityFilter f;
  f.agent_card_id = parse_optional_uuid_arg(agent_card_id, "agent_card_id");
  f.agent_registry = std::move(agent_registry);
  f.agent_id = std::move(agent_id);
  f.agent_wallet = std::move(agent_wallet);
  f.owner_address = std::move(owner_address);
  f.active = active;
  f.limit = limit;
  f.offset = offset;
  return f;
}

// Turns a repository miss into None and a hit into the Python record.
std::optional<AgentIdentity> maybe_identity(std::optional<core::AgentIdentity> a) {
  if (!a) return std::nullopt;
  return agent_identity_to_py(std::move(*a));
}

// ---- Identities --------------------------------------------------------------------------------

AgentIdentity register_identity(const Erc8004& api, std::string agent_registry,
                                std::string agent_id, std::string agent_uri, OptText agent_wallet,
                                OptText owner_address, OptText agent_card_id, OptText registration,
                                OptText registration_hash, OptText wallet_proof_type,
                                OptText wallet_proof, OptText wallet_proof_chain_id,
                                OptText wallet_proof_deadline, std::optional<bool> active) {
  // fill_fields binds this input through its shared field base. The three required strings are set
  // afterwards, and they need no parsing.
  core::RegisterAgentIdentityInput in;
  fill_fields(in, std::move(agent_wallet), std::move(owner_address), agent_card_id,
              std::move(registration), std::move(registration_hash), wallet_proof_type,
              std::move(wallet_proof), wallet_proof_chain_id, wallet_proof_deadline, active);
  in.agent_registry = std::move(agent_registry);
  in.agent_id = std::move(agent_id);
  in.agent_uri = std::move(agent_uri);
  // Registration goes through the facade, which receives only the backend; no event bus is passed.
  return agent_identity_to_py(embedded::erc8004_register_identity(backend(api), in));
}

std::optional<AgentIdentity> get_identity(const Erc8004& api, std::string agent_registry,
                                          std::string agent_id) {
  // Both keys are passed as given. A missing identity returns None.
  return maybe_identity(backend(api).agent_identities().get(agent_registry, agent_id));
}

std::optional<AgentIdentity> get_identity_by_wallet(const Erc8004& api, std::string agent_wallet) {
  // The wallet address is passed as given, with no normalisation here.
  return maybe_identity(backend(api).agent_identities().get_by_wallet(agent_wallet));
}

AgentIdentity update_identity(const Erc8004& api, std::string agent_registry, std::string agent_id,
                              OptText agent_uri, OptText agent_wallet, OptText owner_address,
                              OptText agent_card_id, OptText registration,
                              OptText registration_hash, OptText wallet_proof_type,
                              OptText wallet_proof, OptText wallet_proof_chain_id,
                              OptText wallet_proof_deadline, std::optional<bool> active) {
  // Same field handling as register, except that agent_uri is optional here and the identity is
  // addressed by registry and agent id.
  core::UpdateAgentIdentityInput in;
  fill_fields(in, std::move(agent_wallet), std::move(owner_address), agent_card_id,
              std::move(registration), std::move(registration_hash), wallet_proof_type,
              std::move(wallet_proof), wallet_proof_chain_id, wallet_proof_deadline, active);
  in.agent_uri = std::move(agent_uri);
  return agent_identity_to_py(
      embedded::erc8004_update_identity(backend(api), agent_registry, agent_id, in));
}

AgentIdentity set_agent_wallet(const Erc8004& api, std::string agent_registry, std::string agent_id,
                               std::string agent_wallet, OptText proof_type, OptText proof,
                               OptText proof_chain_id, OptText proof_deadline) {
  // The proof fields are parsed one by one, in the same order fill_fields uses. The wallet is then
  // bound directly through the repository rather than through the facade. The proof text itself
  // passes through unparsed.
  const auto type = parse_proof_type(proof_type);
  const auto chain = parse_chain_id(proof_chain_id, "proof_chain_id");
  const auto deadline = parse_optional_timestamp_arg(proof_deadline, "proof_deadline");
  return agent_identity_to_py(backend(api).agent_identities().set_agent_wallet(
      agent_registry, agent_id, agent_wallet, type, std::move(proof), chain, deadline));
}

AgentIdentity clear_agent_wallet(const Erc8004& api, std::string agent_registry,
                                 std::string agent_id) {
  // Addressed by registry and agent id alone, with no proof data.
  return agent_identity_to_py(
      backend(api).agent_identities().clear_agent_wallet(agent_registry, agent_id));
}

std::vector<AgentIdentity> list_identities(const Erc8004& api, OptText agent_registry,
                                           OptText agent_id, OptText agent_wallet,
                                           OptText owner_address, OptText agent_card_id,
                                           std::optional<bool> active,
                                           std::optional<std::uint32_t> limit,
                                           std::optional<std::uint32_t> offset) {
  const auto filter =
      identity_filter(std::move(agent_registry), std::move(agent_id), std::move(agent_wallet),
                      std::move(owner_address), agent_card_id, active, limit, offset);
  std::vector<AgentIdentity> out;
  // Each stored record is moved into its Python form, in the order the repository returns them.
  for (auto& a : backend(api).agent_identities().list(filter)) {
    out.push_back(agent_identity_to_py(std::move(a)));
  }
  return out;
}

std::string count_identities(const Erc8004& api, OptText agent_registry, OptText agent_id,
                             OptText agent_wallet, OptText owner_address, OptText agent_card_id,
                             std::optional<bool> active, std::optional<std::uint32_t> limit,
                             std::optional<std::uint32_t> offset) {
  const auto filter =
      identity_filter(std::move(agent_registry), std::move(agent_id), std::move(agent_wallet),
                      std::move(owner_address), agent_card_id, active, limit, offset);
  // The count crosses to Python as a decimal string, for example 3 becomes "3", matching the class
  // rule for large integers. The same filter as list is used, limit and offset included.
  return std::to_string(static_cast<std::uint64_t>(backend(api).agent_identities().count(filter)));
}

// ---- Reputation --------------------------------------------------------------------------------

AgentFeedback give_feedback(const Erc8004& api, std::string agent_registry, std::string agent_id,
                            std::string client_address, std::string value,
                            std::uint32_t value_decimals, OptText tag1, OptText tag2,
                            OptText endpoint, OptText feedback_uri, OptText feedback_hash) {
  core::GiveFeedbackInput in;
  // The value is parsed before value_decimals, so a bad value is reported first. Per the
  // docstring, value "-150" with value_decimals 2 stands for -1.50.
  in.value = parse_i128_arg(value);
  in.value_decimals = parse_small(value_decimals, "value_decimals");
  in.agent_registry = std::move(agent_registry);
  in.agent_id = std::move(agent_id);
  in.client_address = std::move(client_address);
  in.tag1 = std::move(tag1);
  in.tag2 = std::move(tag2);
  in.endpoint = std::move(endpoint);
  in.feedback_uri = std::move(feedback_uri);
  in.feedback_hash = std::move(feedback_hash);
  return agent_feedback_to_py(embedded::erc8004_give_feedback(backend(api), in));
}

// Indexes above the signed range are bound as their 64 bits and so match no entry.
std::int64_t feedback_index_of(const std::string& text) {
  return static_cast<std::int64_t>(parse_u64_string_arg(text, "feedback_index"));
}

AgentFeedback revoke_feedback(const Erc8004& api, std::string agent_registry, std::string agent_id,
                              std::string client_address, std::string feedback_index) {
  // The index is parsed before storage is reached. It is the same conversion read_feedback uses,
  // so both address an entry the same way.
  const std::int64_t index = feedback_index_of(feedback_index);
  return agent_feedback_to_py(backend(api).agent_reputation().revoke_feedback(
      agent_registry, agent_id, client_address, index));
}

std::optional<AgentFeedback> read_feedback(const Erc8004& api, std::string agent_registry,
                                           std::string agent_id, std::string client_address,
                                           std::string feedback_index) {
  const std::int64_t index = feedback_index_of(feedback_index);
  // A well-formed index that matches no entry returns None.
  auto f = backend(api).agent_reputation().read_feedback(agent_registry, agent_id, client_address,
                                                         index);
  if (!f) return std::nullopt;
  return agent_feedback_to_py(std::move(*f));
}

std::vector<AgentFeedback> read_all_feedback(const Erc8004& api, OptText agent_registry,
                                             OptText agent_id, OptTexts client_addresses,
                                             OptText tag1, OptText tag2,
                                             std::optional<bool> include_revoked,
                                             std::optional<std::uint32_t> limit,
                                             std::optional<std::uint32_t> offset) {
  core::AgentFeedbackFilter f;
  f.agent_registry = std::move(agent_registry);
  f.agent_id = std::move(agent_id);
  f.client_addresses = std::move(client_addresses);
  f.tag1 = std::move(tag1);
  f.tag2 = std::move(tag2);
  // include_revoked stays unset when None is given. Whether revoked entries appear is then decided
  // in the repository.
  f.include_revoked = include_revoked;
  f.limit = limit;
  f.offset = offset;
  std::vector<AgentFeedback> out;
  for (auto& entry : backend(api).agent_reputation().read_all_feedback(f)) {
    out.push_back(agent_feedback_to_py(std::move(entry)));
  }
  return out;
}

FeedbackSummary feedback_summary(const Erc8004& api, std::string agent_registry,
                                 std::string agent_id, OptTexts client_addresses, OptText tag1,
                                 OptText tag2) {
  // Omitted client_addresses become an empty list. validation_summary instead passes its address
  // list through as optional.
  return feedback_summary_to_py(backend(api).agent_reputation().get_summary(
      agent_registry, agent_id, client_addresses.value_or(std::vector<std::string>{}), tag1, tag2));
}

// ---- Validation --------------------------------------------------------------------------------

AgentValidationRequest request_validation(const Erc8004& api, std::string request_hash,
                                          std::string agent_registry, std::string agent_id,
                                          std::string validator_address, std::string request_uri) {
  // Brace initialization is positional. These five strings must stay in the same order as the
  // members of RequestValidationInput, or two same-typed fields would swap without any compile
  // error.
  core::RequestValidationInput in{std::move(request_hash), std::move(agent_registry),
                                  std::move(agent_id), std::move(validator_address),
                                  std::move(request_uri)};
  return validation_request_to_py(backend(api).agent_validation().request_validation(in));
}

AgentValidationResponse respond_validation(const Erc8004& api, std::string request_hash,
                                           std::uint32_t response, OptText response_uri,
                                           OptText response_hash, OptText tag) {
  core::RespondValidationInput in;
  // Only the 0 to 255 byte range is enforced here.
  in.response = parse_small(response, "response");
  in.response_uri = std::move(response_uri);
  in.response_hash = std::move(response_hash);
  in.tag = std::move(tag);
  // The request is addressed by its hash, which is passed separately from the response input.
  return validation_response_to_py(
      backend(api).agent_validation().respond_validation(request_hash, in));
}

std::optional<AgentValidationStatus> validation_status(const Erc8004& api,
                                                       std::string request_hash) {
  // An unknown request hash returns None.
  auto s = backend(api).agent_validation().get_validation_status(request_hash);
  if (!s) return std::nullopt;
  return validation_status_to_py(std::move(*s));
}

ValidationSummary validation_summary(const Erc8004& api, std::string agent_registry,
                                     std::string agent_id, OptTexts validator_addresses,
                                     OptText tag) {
  // Omitted validator_addresses stay absent in this call rather than becoming an empty list.
  return validation_summary_to_py(backend(api).agent_validation().get_summary(
      agent_registry, agent_id, validator_addresses, tag));
}

// Docstrings start with the Python text-signature line ending in "--", from which the parameter
// names and None defaults shown in Python are taken.
constexpr MethodDef kErc8004Methods[] = {
    api_method<&register_identity,
               "register_identity($self, agent_registry, agent_id, agent_uri, agent_wallet=None, "
               "owner_address=None, agent_card_id=None, registration=None, "
               "registration_hash=None, wallet_proof_type=None, wallet_proof=None, "
               "wallet_proof_chain_id=None, wallet_proof_deadline=None, active=None)\n--\n\n"
               "Register a new agent identity.\n\n`wallet_proof_type` is eip712 or erc1271.",
               "register agent identity">(),
    api_method<&get_identity,
               "get_identity($self, agent_registry, agent_id)\n--\n\n"
               "Get an agent identity by registry and agent id.",
               "get agent identity">(),
    api_method<&get_identity_by_wallet,
               "get_identity_by_wallet($self, agent_wallet)\n--\n\n"
               "Get an agent identity by its bound wallet address.",
               "get agent identity by wallet">(),
    api_method<&update_identity,
               "update_identity($self, agent_registry, agent_id, agent_uri=None, "
               "agent_wallet=None, owner_address=None, agent_card_id=None, registration=None, "
               "registration_hash=None, wallet_proof_type=None, wallet_proof=None, "
               "wallet_proof_chain_id=None, wallet_proof_deadline=None, active=None)\n--\n\n"
               "Update an agent identity.",
               "update agent identity">(),
    api_method<&set_agent_wallet,
               "set_agent_wallet($self, agent_registry, agent_id, agent_wallet, proof_type=None, "
               "proof=None, proof_chain_id=None, proof_deadline=None)\n--\n\n"
               "Bind a wallet to an agent identity, with optional on-chain proof data.",
               "set agent wallet">(),
    api_method<&clear_agent_wallet,
               "clear_agent_wallet($self, agent_registry, agent_id)\n--\n\n"
               "Clear the wallet binding on an agent identity.",
               "clear agent wallet">(),
    api_method<&list_identities,
               "list_identities($self, agent_registry=None, agent_id=None, agent_wallet=None, "
               "owner_address=None, agent_card_id=None, active=None, limit=None, "
               "offset=None)\n--\n\nList agent identities matching the filter.",
               "list agent identities">(),
    api_method<&count_identities,
               "count_identities($self, agent_registry=None, agent_id=None, agent_wallet=None, "
               "owner_address=None, agent_card_id=None, active=None, limit=None, "
               "offset=None)\n--\n\nCount identities matching a filter (returned as a decimal string).",
               "count agent identities">(),
    api_method<&give_feedback,
               "give_feedback($self, agent_registry, agent_id, client_address, value, "
               "value_decimals, tag1=None, tag2=None, endpoint=None, feedback_uri=None, "
               "feedback_hash=None)\n--\n\n"
               "Give feedback about an agent.\n\n"
               "`value` is a signed integer decimal string scaled by `value_decimals`.",
               "give agent feedback">(),
    api_method<&revoke_feedback,
               "revoke_feedback($self, agent_registry, agent_id, client_address, "
               "feedback_index)\n--\n\nRevoke a previously given feedback entry.",
               "revoke agent feedback">(),
    api_method<&read_feedback,
               "read_feedback($self, agent_registry, agent_id, client_address, "
               "feedback_index)\n--\n\nRead a single feedback entry.",
               "read agent feedback">(),
    api_method<&read_all_feedback,
               "read_all_feedback($self, agent_registry=None, agent_id=None, "
               "client_addresses=None, tag1=None, tag2=None, include_revoked=None, limit=None, "
               "offset=None)\n--\n\nRead all feedback entries matching the filter.",
               "read agent feedback">(),
    api_method<&feedback_summary,
               "feedback_summary($self, agent_registry, agent_id, client_addresses=None, "
               "tag1=None, tag2=None)\n--\n\nAggregate feedback summary for an agent.",
               "get feedback summary">(),
    api_method<&request_validation,
               "request_validation($self, request_hash, agent_registry, agent_id, "
               "validator_address, request_uri)\n--\n\nSubmit a validation request for an agent.",
               "request validation">(),
    api_method<&respond_validation,
               "respond_validation($self, request_hash, response, response_uri=None, "
               "response_hash=None, tag=None)\n--\n\n"
               "Record a validator's response to a validation request.\n\n"
               "`response` is a validation score in the range 0-100.",
               "respond to validation">(),
    api_method<&validation_status,
               "validation_status($self, request_hash)\n--\n\n"
               "Current validation status for a request hash.",
               "get validation status">(),
    api_method<&validation_summary,
               "validation_summary($self, agent_registry, agent_id, validator_addresses=None, "
               "tag=None)\n--\n\nAggregate validation summary for an agent.",
               "get validation summary">(),
};

}  // namespace

// The class docstring tells Python users which values cross as strings: decimal strings for big
// integers, RFC3339 for timestamps and snake_case for enums.
constinit ClassDef Erc8004::py_class = module_made_class<Erc8004>(
    "Erc8004",
    "ERC-8004 trustless agent registries: identity, reputation and validation.\n\nLarge integers "
    "(chain ids, feedback indexes, counts, signed feedback values)\ncross as exact decimal "
    "strings; timestamps as RFC3339 strings; enums as\nsnake_case strings.",
    kErc8004Methods);

}  // namespace veltrane::python
