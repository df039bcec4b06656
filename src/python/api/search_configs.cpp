/*
 * Binds search-configuration operations to Python as methods of the SearchConfigs class. Each
 * function converts its Python inputs (field, facet, synonym and boost-rule lists) into core
 * types. It then requires the search-configs feature on the backend, calls the search_configs
 * repository and returns Python records. Argument parsing and conversion always happen before the
 * feature check, so malformed input is reported ahead of an unavailable feature.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/search_configs.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/inputs/operations.h"
#include "python/records/operations.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Feature flag probed by is_supported and required inline before each repository call.
constexpr auto kFeature = db::Feature::kSearchConfigs;

// Labels the id search_config and, unlike the other bindings, leaves the fault argument at its
// default.
base::Uuid config_id(const std::string& text) {
  return parse_uuid_arg(text, "search_config");
}

// Moves each group's canonical term and synonyms into a core group, keeping input order; an empty
// list gives an empty vector.
std::vector<core::SynonymGroup> synonym_groups(std::vector<SynonymGroupInput> inputs) {
  std::vector<core::SynonymGroup> groups;
  groups.reserve(inputs.size());
  for (SynonymGroupInput& input : inputs) {
    groups.push_back(core::SynonymGroup{std::move(input.canonical), std::move(input.synonyms)});
  }
  return groups;
}

// Copies boost_factor as given, with no range check here; field and value_match are moved.
std::vector<core::BoostRule> boost_rules(std::vector<BoostRuleInput> inputs) {
  std::vector<core::BoostRule> rules;
  rules.reserve(inputs.size());
  for (BoostRuleInput& input : inputs) {
    rules.push_back(
        core::BoostRule{std::move(input.field), std::move(input.value_match), input.boost_factor});
  }
  return rules;
}

bool is_supported(const SearchConfigs& api) {
  return api.store().backend().supports(kFeature);
}

SearchConfig create(const SearchConfigs& api, std::string name,
                    std::optional<std::string> description,
                    std::optional<std::vector<SearchFieldInput>> searchable_fields,
                    std::optional<std::vector<FacetConfigInput>> facets,
                    std::optional<std::vector<SynonymGroupInput>> synonyms,
                    std::optional<std::vector<BoostRuleInput>> rules) {
  // Each list is converted only when supplied, so None leaves the input's default rather than
  // setting an empty list.
  core::CreateSearchConfig input;
  if (searchable_fields) {
    input.searchable_fields = search_field_inputs_to_core(std::move(*searchable_fields));
  }
  if (facets) input.facets = facet_config_inputs_to_core(std::move(*facets));
  if (synonyms) input.synonyms = synonym_groups(std::move(*synonyms));
  if (rules) input.boost_rules = boost_rules(std::move(*rules));
  input.name = std::move(name);
  input.description = std::move(description);
  const db::DatabaseBackend& backend = api.store().backend();
  // The check comes after the whole input is built, so a conversion error takes precedence over an
  // unavailable feature.
  backend.require(kFeature);
  return search_config_to_py(backend.search_configs().create(input));
}

std::optional<SearchConfig> get(const SearchConfigs& api, std::string id) {
  const base::Uuid key = config_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<SearchConfig>(backend.search_configs().get(key), &search_config_to_py);
}

SearchConfig update(const SearchConfigs& api, std::string id, std::optional<std::string> name,
                    std::optional<std::string> description,
                    std::optional<std::vector<SearchFieldInput>> searchable_fields,
                    std::optional<std::vector<FacetConfigInput>> facets,
                    std::optional<std::vector<SynonymGroupInput>> synonyms,
                    std::optional<std::vector<BoostRuleInput>> rules,
                    std::optional<bool> is_active) {
  const base::Uuid key = config_id(id);
  // Lists are converted only when passed. name, description and is_active are moved or copied as
  // optionals, so None is forwarded as None.
  core::UpdateSearchConfig update;
  if (searchable_fields) {
    update.searchable_fields = search_field_inputs_to_core(std::move(*searchable_fields));
  }
  if (facets) update.facets = facet_config_inputs_to_core(std::move(*facets));
  if (synonyms) update.synonyms = synonym_groups(std::move(*synonyms));
  if (rules) update.boost_rules = boost_rules(std::move(*rules));
  update.name = std::move(name);
  update.description = std::move(description);
  update.is_active = is_active;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return search_config_to_py(backend.search_configs().update(key, update));
}

std::vector<SearchConfig> list(const SearchConfigs& api, std::optional<bool> is_active,
                               std::optional<std::string> name, std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset) {
  // Aggregate initialisation is positional, so these four values must stay in the same order as
  // the fields of SearchConfigFilter.
  core::SearchConfigFilter filter{is_active, std::move(name), limit, offset};
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<SearchConfig>(backend.search_configs().list(filter), &search_config_to_py);
}

void delete_config(const SearchConfigs& api, std::string id) {
  const base::Uuid key = config_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.search_configs().delete_config(key);
}

std::optional<SearchConfig> get_active(const SearchConfigs& api) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Takes no arguments to parse; None is returned when the repository reports no active
  // configuration.
  return optional_to_py<SearchConfig>(backend.search_configs().get_active(), &search_config_to_py);
}

SearchConfig set_active(const SearchConfigs& api, std::string id) {
  const base::Uuid key = config_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Returns the configuration the repository reports after activating it.
  return search_config_to_py(backend.search_configs().set_active(key));
}

// Each entry pairs a function with its text signature and docstring. The trailing string is a
// short label, absent for is_supported.
constexpr MethodDef kSearchConfigMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the search-configuration backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, description=None, searchable_fields=None, facets=None, "
               "synonyms=None, boost_rules=None)\n--\n\nCreate a search configuration.",
               "create search config">(),
    api_method<&get, "get($self, id)\n--\n\nGet a search configuration by ID.",
               "get search config">(),
    api_method<&update,
               "update($self, id, name=None, description=None, searchable_fields=None, "
               "facets=None, synonyms=None, boost_rules=None, is_active=None)\n--\n\n"
               "Update a search configuration.",
               "update search config">(),
    api_method<&list,
               "list($self, is_active=None, name=None, limit=None, offset=None)\n--\n\n"
               "List search configurations matching the filter.",
               "list search configs">(),
    api_method<&delete_config, "delete($self, id)\n--\n\nDelete a search configuration.",
               "delete search config">(),
    api_method<&get_active,
               "get_active($self)\n--\n\nThe currently active search configuration, if any.",
               "get active search config">(),
    api_method<&set_active,
               "set_active($self, id)\n--\n\n"
               "Make a configuration active, deactivating the current one.",
               "set active search config">(),
};

}  // namespace

// Built at constant initialisation from the method table, with a class docstring on how enums and
// timestamps cross into Python.
constinit ClassDef SearchConfigs::py_class = module_made_class<SearchConfigs>(
    "SearchConfigs",
    "Search configuration operations. Enums cross as snake_case strings and\ntimestamps as "
    "RFC3339 strings.",
    kSearchConfigMethods);

}  // namespace veltrane::python
