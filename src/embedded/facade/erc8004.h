// The ERC-8004 writes reached from Python: each is its registry's one call.
#pragma once

#include <string>

#include "core/models/erc8004.h"
#include "db/backend.h"

namespace veltrane::embedded {

// Returns the identity the repository builds; no feature check precedes the call.
core::AgentIdentity erc8004_register_identity(const db::DatabaseBackend& backend,
                                              const core::RegisterAgentIdentityInput& input);
// Updates the identity named by agent_registry together with agent_id; both strings pass through
// as given.
core::AgentIdentity erc8004_update_identity(const db::DatabaseBackend& backend,
                                            const std::string& agent_registry,
                                            const std::string& agent_id,
                                            const core::UpdateAgentIdentityInput& input);
// Records feedback through the reputation repository rather than the identity one.
core::AgentFeedback erc8004_give_feedback(const db::DatabaseBackend& backend,
                                          const core::GiveFeedbackInput& input);

}  // namespace veltrane::embedded
