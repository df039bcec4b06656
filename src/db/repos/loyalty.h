// Loyalty storage: programs with their tier lists, member accounts and the points ledger.
// Points move only by explicit adjustments; nothing here applies tiers or multipliers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/loyalty.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class LoyaltyRepository {
 public:
  explicit LoyaltyRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ValidationError "Tier multiplier must be a finite number" for NaN or an infinity.
  core::LoyaltyProgram create_program(const core::CreateLoyaltyProgram& input);
  std::optional<core::LoyaltyProgram> get_program(const base::Uuid& id);
  std::vector<core::LoyaltyProgram> list_programs();
  // Neither the program nor the customer is checked; enrolling twice gives two accounts.
  core::LoyaltyAccount enroll(const core::EnrollLoyaltyCustomer& input);
  std::optional<core::LoyaltyAccount> get_account(const base::Uuid& id);
  std::optional<core::LoyaltyAccount> get_account_by_customer(const base::Uuid& customer_id,
                                                              const base::Uuid& program_id);
  std::vector<core::LoyaltyAccount> list_accounts(const core::LoyaltyAccountFilter& filter);
  // Checked 64-bit sums ("Points adjustment overflows"), then the balance may not go below 0
  // ("Insufficient points balance"); positive adjustments add to lifetime points.
  core::LoyaltyTransaction adjust_points(const core::AdjustLoyaltyPoints& input);
  // Newest first; the limit as given, no default and no cap.
  std::vector<core::LoyaltyTransaction> transactions(const base::Uuid& account_id,
                                                     std::optional<uint32_t> limit);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// [{"name":..,"min_points":..,"multiplier":..,"perks":[..]}], compact.
std::string loyalty_tiers_to_json(const std::vector<core::LoyaltyTier>& tiers);
// A tier list that does not read exactly so (NULL included) is an empty list.
std::vector<core::LoyaltyTier> parse_loyalty_tiers(const std::optional<std::string>& text);

core::LoyaltyProgram read_loyalty_program_row(const Statement& row);
core::LoyaltyAccount read_loyalty_account_row(const Statement& row);
core::LoyaltyTransaction read_loyalty_transaction_row(const Statement& row);

}  // namespace veltrane::db
