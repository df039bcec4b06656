/*
 * Exposes integration value mappings to Python as IntegrationMappings. Each record maps an
 * external value, for a given integration, mapping group and field name, to an internal value.
 * Every method parses its id if it has one, calls require for the feature, then calls the
 * repository and converts the result into Python-side records or plain strings. resolve is the
 * lookup that returns the internal value for one external value; bulk_upsert writes many mappings
 * in one repository call.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/integration_mappings.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/inputs/integrations.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Shared by the supports probe and the require guards.
constexpr auto kFeature = db::Feature::kIntegrationMappings;

// Every id argument in this class is parsed here, with the same empty label and fault mode.
base::Uuid mapping_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// Only a probe: calls supports and never require.
bool is_supported(const IntegrationMappings& api) {
  return api.store().backend().supports(kFeature);
}

IntegrationMapping create(const IntegrationMappings& api, std::string integration,
                          std::string mapping_group, std::string field_name,
                          std::string external_value, std::string internal_value) {
  // Braced initialization fills the fields in declaration order, so these five strings must stay
  // in that order. No value is checked here.
  core::CreateIntegrationMappingInput input{std::move(integration), std::move(mapping_group),
                                            std::move(field_name), std::move(external_value),
                                            std::move(internal_value)};
  // With nothing to parse, require is the first thing that can fail.
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return integration_mapping_to_py(backend.integration_mappings().create(std::move(input)));
}

std::optional<IntegrationMapping> get(const IntegrationMappings& api, std::string id) {
  // The id is parsed before require, so a bad id is reported ahead of a missing feature.
  const base::Uuid key = mapping_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // A missing mapping returns None.
  return optional_to_py<IntegrationMapping>(backend.integration_mappings().get(key),
                                            &integration_mapping_to_py);
}

IntegrationMapping update(const IntegrationMappings& api, std::string id,
                          std::optional<std::string> internal_value,
                          std::optional<bool> is_active) {
  const base::Uuid key = mapping_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The update input is built inline from the two optionals, and an absent value stays unset. A
  // call can therefore change just the internal value or just the active flag.
  return integration_mapping_to_py(backend.integration_mappings().update(
      key, core::UpdateIntegrationMapping{std::move(internal_value), is_active}));
}

std::vector<IntegrationMapping> list(const IntegrationMappings& api,
                                     std::optional<std::string> integration,
                                     std::optional<std::string> mapping_group,
                                     std::optional<std::string> field_name,
                                     std::optional<bool> is_active,
                                     std::optional<std::uint32_t> limit,
                                     std::optional<std::uint32_t> offset) {
  // The member order of IntegrationMappingFilter decides where each value lands, so the brace list
  // must follow it.
  const core::IntegrationMappingFilter filter{std::move(integration),
                                              std::move(mapping_group),
                                              std::move(field_name),
                                              is_active,
                                              limit,
                                              offset};
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<IntegrationMapping>(backend.integration_mappings().list(filter),
                                        &integration_mapping_to_py);
}

void delete_mapping(const IntegrationMappings& api, std::string id) {
  const base::Uuid key = mapping_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Exposed to Python as delete, a name C++ cannot use for a function.
  backend.integration_mappings().delete_mapping(key);
}

// The count crosses as decimal text.
std::string bulk_upsert(const IntegrationMappings& api,
                        std::vector<CreateIntegrationMappingInput> items) {
  // Each item's five strings are moved into a core input in the same order create uses.
  std::vector<core::CreateIntegrationMappingInput> inputs;
  inputs.reserve(items.size());
  for (CreateIntegrationMappingInput& item : items) {
    inputs.push_back({std::move(item.integration), std::move(item.mapping_group),
                      std::move(item.field_name), std::move(item.external_value),
                      std::move(item.internal_value)});
  }
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // std::to_string renders the repository's count, so 3 becomes "3". An empty list still calls the
  // repository.
  return std::to_string(backend.integration_mappings().bulk_upsert(std::move(inputs)));
}

std::optional<std::string> resolve(const IntegrationMappings& api, std::string integration,
                                   std::string mapping_group, std::string field_name,
                                   std::string external_value) {
  // All four strings pass unparsed; no id is involved.
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The optional result becomes None when the repository finds no internal value.
  return backend.integration_mappings().resolve(integration, mapping_group, field_name,
                                                external_value);
}

// Every entry except is_supported carries an operation label after its docstring.
constexpr MethodDef kIntegrationMappingsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the integration-mappings backend is available on this engine build.">(),
    api_method<&create,
               "create($self, integration, mapping_group, field_name, external_value, "
               "internal_value)\n--\n\n"
               "Create an integration mapping.",
               "create integration mapping">(),
    api_method<&get, "get($self, id)\n--\n\nGet an integration mapping by ID.",
               "get integration mapping">(),
    api_method<&update,
               "update($self, id, internal_value=None, is_active=None)\n--\n\n"
               "Update an integration mapping (partial).",
               "update integration mapping">(),
    api_method<&list,
               "list($self, integration=None, mapping_group=None, field_name=None, "
               "is_active=None, limit=None, offset=None)\n--\n\n"
               "List integration mappings matching the filter.",
               "list integration mappings">(),
    api_method<&delete_mapping, "delete($self, id)\n--\n\nDelete an integration mapping.",
               "delete integration mapping">(),
    api_method<&bulk_upsert,
               "bulk_upsert($self, items)\n--\n\n"
               "Bulk upsert mappings; returns the number of rows affected as a string.",
               "bulk upsert integration mappings">(),
    api_method<&resolve,
               "resolve($self, integration, mapping_group, field_name, external_value)\n--\n\n"
               "Resolve the internal value for an external value.",
               "resolve integration mapping">(),
};

}  // namespace

// Built at compile time from the method table, with the class docstring.
constinit ClassDef IntegrationMappings::py_class = module_made_class<IntegrationMappings>(
    "IntegrationMappings",
    "Integration mapping operations: translate external system values into\n"
    "canonical internal values for a given integration and mapping group.",
    kIntegrationMappingsMethods);

}  // namespace veltrane::python
