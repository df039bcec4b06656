// Loyalty programs with their tier lists, member accounts, the points ledger and rewards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/loyalty.h"

namespace veltrane::core {

// The defaulted equality compares all four members, including perks in order. Two tiers with the
// same perks listed differently are therefore unequal, and multiplier is compared as a double.
struct LoyaltyTier {
  std::string name;
  // Unsigned, unlike the signed 64-bit point counters on LoyaltyAccount.
  uint64_t min_points = 0;
  double multiplier = 1.0;
  std::vector<std::string> perks;

  friend bool operator==(const LoyaltyTier&, const LoyaltyTier&) = default;
};

struct LoyaltyProgram {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  // Defaults to 1 both here and on CreateLoyaltyProgram.
  int32_t points_per_dollar = 1;
  std::vector<LoyaltyTier> tiers;
  LoyaltyProgramStatus status = LoyaltyProgramStatus::kActive;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct LoyaltyAccount {
  base::Uuid id;
  base::Uuid customer_id;
  base::Uuid program_id;
  // Both counters are signed 64-bit. tier is held as text, not as an index into the program's
  // tiers vector.
  int64_t points_balance = 0;
  int64_t lifetime_points = 0;
  std::string tier;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct LoyaltyTransaction {
  base::Uuid id;
  base::Uuid account_id;
  // Signed, so one type carries both added and removed points. The default kind is an earn.
  int64_t points = 0;
  LoyaltyTransactionType transaction_type = LoyaltyTransactionType::kEarn;
  std::optional<std::string> reference_id;
  std::optional<std::string> description;  // column notes
  base::Timestamp created_at;
};

struct CreateLoyaltyProgram {
  std::string name;
  std::optional<std::string> description;
  int32_t points_per_dollar = 1;
  std::vector<LoyaltyTier> tiers;
};

struct EnrollLoyaltyCustomer {
  base::Uuid customer_id;
  base::Uuid program_id;
};

struct LoyaltyAccountFilter {
  std::optional<base::Uuid> customer_id;
  std::optional<base::Uuid> program_id;
  std::optional<std::string> tier;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Points are taken as given: the type carries no sign rule.
struct AdjustLoyaltyPoints {
  base::Uuid account_id;
  int64_t points = 0;
  // Defaults to an adjustment when the caller names no other kind.
  LoyaltyTransactionType transaction_type = LoyaltyTransactionType::kAdjust;
  std::optional<std::string> reference_id;
  std::optional<std::string> description;
};

struct Reward {
  base::Uuid id;
  base::Uuid program_id;
  std::string name;
  std::optional<std::string> description;
  // A signed 64-bit cost, the same type as points_balance, so the two compare without conversion.
  int64_t points_cost = 0;
  RewardType reward_type = RewardType::kDiscount;
  std::optional<base::Decimal> value;
  // A Reward is active by default, and CreateReward has no flag of its own to change that.
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateReward {
  base::Uuid program_id;
  std::string name;
  std::optional<std::string> description;
  int64_t points_cost = 0;
  RewardType reward_type = RewardType::kDiscount;
  std::optional<base::Decimal> value;
};

struct RewardFilter {
  std::optional<base::Uuid> program_id;
  std::optional<RewardType> reward_type;
  std::optional<bool> is_active;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
