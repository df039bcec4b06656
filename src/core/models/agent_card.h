// Agent cards: the directory of agents that trade with each other, with their wallets, keys,
// payment capabilities, skills, trust and limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/agent_card.h"
#include "core/enums/x402.h"

namespace veltrane::core {

// A directory entry for one trading agent. supported_networks and supported_assets list what it
// can pay with over x402. The two limits are whole int64 numbers, not decimals, and their unit is
// not fixed in this header. Deactivation is kept apart from suspension: active is a flag, while
// suspended_at and suspension_reason record a suspension.
struct AgentCard {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::string wallet_address;
  std::string public_key;
  std::vector<X402Network> supported_networks;
  std::vector<X402Asset> supported_assets;
  std::vector<A2ASkill> a2a_skills;
  TrustLevel trust_level = TrustLevel::kStandard;
  std::optional<base::Timestamp> verified_at;
  std::optional<std::string> verification_method;
  std::optional<std::string> endpoint_url;
  std::optional<std::string> endpoint_protocol;
  std::optional<std::string> merchant_id;
  std::optional<std::string> merchant_name;
  std::optional<std::string> business_category;
  std::optional<std::int64_t> max_transaction_amount;
  std::optional<std::int64_t> daily_volume_limit;
  bool requires_kyc = false;
  bool active = true;
  std::optional<base::Timestamp> suspended_at;
  std::optional<std::string> suspension_reason;
  std::optional<std::string> metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Only name, wallet_address and public_key are required; every other field may be left out and
// takes the default noted beside it.
struct CreateAgentCard {
  std::string name;
  std::string wallet_address;
  std::string public_key;
  std::optional<std::string> description;
  std::optional<std::vector<X402Network>> supported_networks;  // absent: vel_chain
  std::optional<std::vector<X402Asset>> supported_assets;      // absent: usdc
  std::optional<std::vector<A2ASkill>> a2a_skills;
  std::optional<TrustLevel> trust_level;  // absent: standard
  std::optional<std::string> endpoint_url;
  std::optional<std::string> endpoint_protocol;
  std::optional<std::string> merchant_id;
  std::optional<std::string> merchant_name;
  std::optional<std::string> business_category;
  std::optional<std::int64_t> max_transaction_amount;
  std::optional<std::int64_t> daily_volume_limit;
  std::optional<bool> requires_kyc;
  std::optional<std::string> metadata;
};

// The wallet address and the public key cannot change.
struct UpdateAgentCard {
  // Every field is optional, so an update changes only the fields it sets.
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::vector<X402Network>> supported_networks;
  std::optional<std::vector<X402Asset>> supported_assets;
  std::optional<std::vector<A2ASkill>> a2a_skills;
  std::optional<TrustLevel> trust_level;
  std::optional<std::string> endpoint_url;
  std::optional<std::string> endpoint_protocol;
  std::optional<std::string> merchant_id;
  std::optional<std::string> merchant_name;
  std::optional<std::string> business_category;
  std::optional<std::int64_t> max_transaction_amount;
  std::optional<std::int64_t> daily_volume_limit;
  std::optional<bool> requires_kyc;
  // Only the update carries active; CreateAgentCard has no such field.
  std::optional<bool> active;
  std::optional<std::string> metadata;
};

// trust_level asks for one exact level, while min_trust_level asks for that level or above.
// supported_network, supported_asset and a2a_skill each take a single value, matched against the
// card's lists.
struct AgentCardFilter {
  std::optional<std::string> wallet_address;
  std::optional<TrustLevel> trust_level;
  std::optional<TrustLevel> min_trust_level;
  std::optional<X402Network> supported_network;
  std::optional<X402Asset> supported_asset;
  std::optional<A2ASkill> a2a_skill;
  std::optional<bool> active;
  std::optional<std::string> merchant_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
