// The agent validation registry: validation requests by hash, validators' scored responses,
// the latest response as a request's status, and per-agent summaries.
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

class AgentValidationRepository {
 public:
  explicit AgentValidationRepository(std::shared_ptr<ConnectionPool> pool,
                                     const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::AgentValidationRequest request_validation(const core::RequestValidationInput& input);
  // Adds a response (0 to 100); earlier ones stay.
  core::AgentValidationResponse respond_validation(const std::string& request_hash,
                                                   const core::RespondValidationInput& input);
  // The latest response; none without a request or a response.
  std::optional<core::AgentValidationStatus> get_validation_status(const std::string& request_hash);
  core::ValidationSummary get_summary(const std::string& agent_registry,
                                      const std::string& agent_id,
                                      const std::optional<std::vector<std::string>>& validators,
                                      const std::optional<std::string>& tag);
  std::vector<std::string> get_agent_validations(const std::string& agent_registry,
                                                 const std::string& agent_id);
  std::vector<std::string> get_validator_requests(const std::string& validator_address);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
