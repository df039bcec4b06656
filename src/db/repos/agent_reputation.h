// The agent reputation registry: numbered feedback per (registry, agent, client), revocation,
// responses, and exact summaries over chosen clients.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/erc8004.h"
#include "db/pool.h"

namespace veltrane::db {

class AgentReputationRepository {
 public:
  explicit AgentReputationRepository(std::shared_ptr<ConnectionPool> pool,
                                     const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // The next index of that client for that agent, assigned under the write lock.
  core::AgentFeedback give_feedback(const core::GiveFeedbackInput& input);
  core::AgentFeedback revoke_feedback(const std::string& agent_registry,
                                      const std::string& agent_id,
                                      const std::string& client_address,
                                      std::int64_t feedback_index);
  std::optional<core::AgentFeedback> read_feedback(const std::string& agent_registry,
                                                   const std::string& agent_id,
                                                   const std::string& client_address,
                                                   std::int64_t feedback_index);
  // Newest first; revoked entries only when asked.
  std::vector<core::AgentFeedback> read_all_feedback(const core::AgentFeedbackFilter& filter);
  // The exact sum of the listed clients' live entries, at the largest scale among them.
  core::FeedbackSummary get_summary(const std::string& agent_registry, const std::string& agent_id,
                                    const std::vector<std::string>& client_addresses,
                                    const std::optional<std::string>& tag1,
                                    const std::optional<std::string>& tag2);
  core::AgentFeedbackResponse append_response(const core::AppendFeedbackResponseInput& input);
  std::int64_t get_response_count(const std::string& agent_registry, const std::string& agent_id,
                                  const std::string& client_address, std::int64_t feedback_index,
                                  const std::optional<std::vector<std::string>>& responders);
  std::vector<std::string> get_clients(const std::string& agent_registry,
                                       const std::string& agent_id);
  std::int64_t get_last_index(const std::string& agent_registry, const std::string& agent_id,
                              const std::string& client_address);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
