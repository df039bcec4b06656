// Integration value mappings: an outside system's value to the store's own value, per
// integration, mapping group and field; upserted in batches and resolved exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/integration_mapping.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class IntegrationMappingRepository {
 public:
  explicit IntegrationMappingRepository(std::shared_ptr<ConnectionPool> pool,
                                        const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // A key already stored gives Conflict.
  core::IntegrationMapping create(core::CreateIntegrationMappingInput input);
  std::optional<core::IntegrationMapping> get(const base::Uuid& id);
  core::IntegrationMapping update(const base::Uuid& id, core::UpdateIntegrationMapping input);
  // By group, field, then external value.
  std::vector<core::IntegrationMapping> list(const core::IntegrationMappingFilter& filter);
  void delete_mapping(const base::Uuid& id);
  // All or nothing; a stored key keeps its id and created_at and becomes active again.
  uint64_t bulk_upsert(std::vector<core::CreateIntegrationMappingInput> items);
  // The internal value of the active mapping of exactly this key; none when there is none.
  // A failing query is an error, never "no mapping".
  std::optional<std::string> resolve(const std::string& integration,
                                     const std::string& mapping_group,
                                     const std::string& field_name,
                                     const std::string& external_value);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::IntegrationMapping read_integration_mapping_row(const Statement& row);

}  // namespace veltrane::db
