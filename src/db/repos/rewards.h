// Reward catalogue of loyalty programs. Rewards are stored active and never changed; the
// program they name is not checked.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/loyalty.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class RewardRepository {
 public:
  explicit RewardRepository(std::shared_ptr<ConnectionPool> pool,
                            const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Reward create(const core::CreateReward& input);
  std::optional<core::Reward> get(const base::Uuid& id);
  // Newest first; 500 rows unless a limit (at most 1000) is given.
  std::vector<core::Reward> list(const core::RewardFilter& filter);
  // An unknown id succeeds.
  void remove(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Reward read_reward_row(const Statement& row);

}  // namespace veltrane::db
