// The agent identity registry: the local mirror of an ERC-8004 identity registry, keyed by
// (agent_registry, agent_id), with per-agent metadata. Proofs are recorded, never verified.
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

class AgentIdentityRepository {
 public:
  explicit AgentIdentityRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::AgentIdentity register_identity(const core::RegisterAgentIdentityInput& input);
  std::optional<core::AgentIdentity> get(const std::string& agent_registry,
                                         const std::string& agent_id);
  std::optional<core::AgentIdentity> get_by_wallet(const std::string& agent_wallet);
  // Given fields replace the stored ones, in one write transaction; nothing is cleared.
  core::AgentIdentity update(const std::string& agent_registry, const std::string& agent_id,
                             const core::UpdateAgentIdentityInput& input);
  // Replaces the wallet and the whole proof: a proof part not given is cleared.
  core::AgentIdentity set_agent_wallet(const std::string& agent_registry,
                                       const std::string& agent_id, const std::string& agent_wallet,
                                       std::optional<core::AgentWalletProofType> proof_type,
                                       std::optional<std::string> proof,
                                       std::optional<std::int64_t> proof_chain_id,
                                       std::optional<base::Timestamp> proof_deadline);
  core::AgentIdentity clear_agent_wallet(const std::string& agent_registry,
                                         const std::string& agent_id);
  // Newest first; at most 1000 (100 by default).
  std::vector<core::AgentIdentity> list(const core::AgentIdentityFilter& filter);
  // Ignores limit and offset.
  std::int64_t count(const core::AgentIdentityFilter& filter);
  void set_metadata(const std::string& agent_registry, const std::string& agent_id,
                    const core::AgentMetadataEntry& entry);
  std::optional<std::string> get_metadata(const std::string& agent_registry,
                                          const std::string& agent_id,
                                          const std::string& metadata_key);
  // Deleting a key that is not there succeeds.
  void delete_metadata(const std::string& agent_registry, const std::string& agent_id,
                       const std::string& metadata_key);

 private:
  core::AgentIdentity reread(const std::string& agent_registry, const std::string& agent_id);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

}  // namespace veltrane::db
