// Search configuration storage: named tuning profiles, one of which is made active.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/search_config.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class SearchConfigRepository {
 public:
  explicit SearchConfigRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // Always inactive. A weight or boost factor that is not finite is refused, since the stored
  // JSON could not hold it.
  core::SearchConfig create(const core::CreateSearchConfig& input);
  std::optional<core::SearchConfig> get(const base::Uuid& id);
  core::SearchConfig update(const base::Uuid& id, const core::UpdateSearchConfig& update);
  std::vector<core::SearchConfig> list(const core::SearchConfigFilter& filter);
  // An unknown id is no error.
  void delete_config(const base::Uuid& id);
  std::optional<core::SearchConfig> get_active();
  // Makes this profile the only active one; an unknown id changes nothing.
  core::SearchConfig set_active(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

std::string search_fields_to_json(const std::vector<core::SearchField>& fields);
std::string facet_configs_to_json(const std::vector<core::FacetConfig>& facets);
std::string synonym_groups_to_json(const std::vector<core::SynonymGroup>& groups);
std::string boost_rules_to_json(const std::vector<core::BoostRule>& rules);
core::SearchConfig read_search_config_row(const Statement& row);

}  // namespace veltrane::db
