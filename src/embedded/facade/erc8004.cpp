/*
 * Passes each ERC-8004 identity and reputation write straight to its repository on the backend,
 * with no feature check and no event published. Nothing here catches, so the repository's result
 * or exception reaches the caller as it is.
 */
#include "db/repos/agent_identities.h"
#include "db/repos/agent_reputation.h"
#include "embedded/facade/erc8004.h"

namespace veltrane::embedded {

core::AgentIdentity erc8004_register_identity(const db::DatabaseBackend& backend,
                                              const core::RegisterAgentIdentityInput& input) {
  return backend.agent_identities().register_identity(input);
}

core::AgentIdentity erc8004_update_identity(const db::DatabaseBackend& backend,
                                            const std::string& agent_registry,
                                            const std::string& agent_id,
                                            const core::UpdateAgentIdentityInput& input) {
  // The identity is addressed by the pair of registry string and agent id string, not by a Uuid.
  return backend.agent_identities().update(agent_registry, agent_id, input);
}

core::AgentFeedback erc8004_give_feedback(const db::DatabaseBackend& backend,
                                          const core::GiveFeedbackInput& input) {
  return backend.agent_reputation().give_feedback(input);
}

}  // namespace veltrane::embedded
