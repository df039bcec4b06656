// Integration field mapping storage: rules from a source field to a destination field per
// integration account and group, created and deleted singly or in all-or-nothing batches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/integration_field_mapping.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class IntegrationFieldMappingRepository {
 public:
  explicit IntegrationFieldMappingRepository(std::shared_ptr<ConnectionPool> pool,
                                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::IntegrationFieldMapping create(core::NewIntegrationFieldMapping input);
  std::optional<core::IntegrationFieldMapping> get(const base::Uuid& id);
  core::IntegrationFieldMapping update(const base::Uuid& id,
                                       core::UpdateIntegrationFieldMapping input);
  // By group, then source field.
  std::vector<core::IntegrationFieldMapping> list(const core::IntegrationFieldMappingFilter& filter);
  void delete_mapping(const base::Uuid& id);
  // The number of rules inserted.
  uint64_t bulk_create(std::vector<core::NewIntegrationFieldMapping> items);
  // The number of rows deleted; an id given twice counts once.
  uint64_t bulk_delete(const std::vector<base::Uuid>& ids);
  // Each group of the account once, in byte order, inactive rules included.
  std::vector<std::string> distinct_groups(const std::string& integration_account);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::IntegrationFieldMapping read_integration_field_mapping_row(const Statement& row);

}  // namespace veltrane::db
