// Agent cards: create, read, update, delete, filtered lists, verification, suspension and
// batches over the table `agent_cards`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/agent_card.h"
#include "db/batch.h"
#include "db/pool.h"

namespace veltrane::db {

class AgentCardRepository {
 public:
  explicit AgentCardRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::AgentCard create(const core::CreateAgentCard& input);
  std::optional<core::AgentCard> get(const base::Uuid& id);
  std::optional<core::AgentCard> get_by_wallet(const std::string& wallet_address);
  // Read, merge and write in one write transaction; nothing can be cleared.
  core::AgentCard update(const base::Uuid& id, const core::UpdateAgentCard& input);
  void delete_card(const base::Uuid& id);
  // Newest first; at most 1000 (100 by default). List filters match whole items.
  std::vector<core::AgentCard> list(const core::AgentCardFilter& filter);
  std::int64_t count(const core::AgentCardFilter& filter);
  core::AgentCard verify(const base::Uuid& id, core::TrustLevel level, const std::string& method);
  core::AgentCard suspend(const base::Uuid& id, const std::string& reason);
  core::AgentCard reactivate(const base::Uuid& id);
  std::vector<core::AgentCard> list_active(const core::AgentCardFilter& filter);
  BatchResult<core::AgentCard> create_batch(const std::vector<core::CreateAgentCard>& inputs);
  std::vector<core::AgentCard> create_batch_atomic(
      const std::vector<core::CreateAgentCard>& inputs);
  std::vector<core::AgentCard> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::AgentCard reread(const base::Uuid& id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
