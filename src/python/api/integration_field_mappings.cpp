/*
 * Exposes integration field mappings to Python as IntegrationFieldMappings. Each mapping ties a
 * source field of an integration account and mapping group to a destination field, with an
 * optional template, transform and fallback. Every method first converts its arguments, including
 * the transform enum and any ids, then calls require for the feature, and only then reaches the
 * repository. Argument errors are therefore raised ahead of the feature check. The bulk methods
 * convert the whole list first, so one bad entry stops the call before anything is written.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/integration_field_mappings.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/inputs/integrations.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Used by both the supports probe and every require guard.
constexpr auto kFeature = db::Feature::kIntegrationFieldMappings;

// Called with a label and no fault mode, so parse_uuid_arg's default fault mode applies. Every id
// argument here goes through it, including each of bulk_delete's.
base::Uuid field_mapping_id(const std::string& text) {
  return parse_uuid_arg(text, "integration_field_mapping");
}

// Absent text gives kNone, so create defaults to no transform. Present text must name a
// FieldTransform; otherwise the error message starts with the "Invalid field transform: " prefix.
core::FieldTransform transform_of(const std::optional<std::string>& text) {
  if (!text) return core::FieldTransform::kNone;
  return parse_enum_text<core::FieldTransform>(*text, "Invalid field transform: ");
}

// Only a probe: calls supports, never require.
bool is_supported(const IntegrationFieldMappings& api) {
  return api.store().backend().supports(kFeature);
}

IntegrationFieldMapping create(const IntegrationFieldMappings& api, std::string integration_account,
                               std::string mapping_group, std::string source_field,
                               std::string destination_field,
                               std::optional<std::string> template_text,
                               std::optional<std::string> transform,
                               std::optional<std::string> fallback) {
  core::NewIntegrationFieldMapping input;
  // The transform is the only parsed field, and it is read first, before any strings are moved.
  input.transform = transform_of(transform);
  input.integration_account = std::move(integration_account);
  input.mapping_group = std::move(mapping_group);
  input.source_field = std::move(source_field);
  input.destination_field = std::move(destination_field);
  input.template_text = std::move(template_text);
  input.fallback = std::move(fallback);
  // require is called only after the whole input is built, so a bad transform is raised even where
  // the feature is unavailable.
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The input is moved into the repository, which returns the created mapping.
  return integration_field_mapping_to_py(
      backend.integration_field_mappings().create(std::move(input)));
}

std::optional<IntegrationFieldMapping> get(const IntegrationFieldMappings& api, std::string id) {
  // The id is parsed before require, so a malformed id is reported first.
  const base::Uuid key = field_mapping_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // A missing mapping comes back as None.
  return optional_to_py<IntegrationFieldMapping>(backend.integration_field_mappings().get(key),
                                                 &integration_field_mapping_to_py);
}

IntegrationFieldMapping update(const IntegrationFieldMappings& api, std::string id,
                               std::optional<std::string> destination_field,
                               std::optional<std::string> template_text,
                               std::optional<std::string> transform,
                               std::optional<std::string> fallback, std::optional<bool> is_active) {
  const base::Uuid key = field_mapping_id(id);
  core::UpdateIntegrationFieldMapping input;
  // The guard matters because transform_of maps an absent value to kNone. Without it, an omitted
  // transform would be sent as kNone instead of being left unset.
  if (transform) input.transform = transform_of(transform);
  // The other optionals pass as given, so an absent field stays unset in the update input.
  input.destination_field = std::move(destination_field);
  input.template_text = std::move(template_text);
  input.fallback = std::move(fallback);
  // is_active is a plain optional bool; None leaves it unset.
  input.is_active = is_active;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return integration_field_mapping_to_py(
      backend.integration_field_mappings().update(key, std::move(input)));
}

std::vector<IntegrationFieldMapping> list(const IntegrationFieldMappings& api,
                                          std::optional<std::string> integration_account,
                                          std::optional<std::string> mapping_group,
                                          std::optional<std::string> source_field,
                                          std::optional<bool> is_active,
                                          std::optional<std::uint32_t> limit,
                                          std::optional<std::uint32_t> offset) {
  // Braced initialization fills IntegrationFieldMappingFilter in member order, so these six values
  // must stay in the order that struct declares its fields.
  const core::IntegrationFieldMappingFilter filter{std::move(integration_account),
                                                   std::move(mapping_group),
                                                   std::move(source_field),
                                                   is_active,
                                                   limit,
                                                   offset};
  const db::DatabaseBackend& backend = api.store().backend();
  // No argument here can fail to parse, so require is the first check.
  backend.require(kFeature);
  return each_to_py<IntegrationFieldMapping>(backend.integration_field_mappings().list(filter),
                                             &integration_field_mapping_to_py);
}

// Named delete_mapping because delete is a C++ keyword; the method table exposes it to Python as
// delete.
void delete_mapping(const IntegrationFieldMappings& api, std::string id) {
  const base::Uuid key = field_mapping_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.integration_field_mappings().delete_mapping(key);
}

std::uint64_t bulk_create(const IntegrationFieldMappings& api,
                          std::vector<NewIntegrationFieldMapping> items) {
  // All entries are converted into core inputs before the backend is reached.
  std::vector<core::NewIntegrationFieldMapping> inputs;
  inputs.reserve(items.size());
  // In list order: the first unreadable transform decides and nothing is written.
  for (NewIntegrationFieldMapping& item : items) {
    core::NewIntegrationFieldMapping input;
    input.transform = transform_of(item.transform);
    input.integration_account = std::move(item.integration_account);
    input.mapping_group = std::move(item.mapping_group);
    input.source_field = std::move(item.source_field);
    input.destination_field = std::move(item.destination_field);
    input.template_text = std::move(item.template_text);
    input.fallback = std::move(item.fallback);
    inputs.push_back(std::move(input));
  }
  // require runs only after the whole list is converted.
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // Returns the repository's affected-row count. An empty list still passes require and reaches
  // the repository with no inputs.
  return backend.integration_field_mappings().bulk_create(std::move(inputs));
}

std::uint64_t bulk_delete(const IntegrationFieldMappings& api, std::vector<std::string> ids) {
  // Every id is parsed first, so one malformed id raises before any deletion.
  std::vector<base::Uuid> keys;
  keys.reserve(ids.size());
  for (const std::string& id : ids) keys.push_back(field_mapping_id(id));
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The repository's affected-row count is returned as is.
  return backend.integration_field_mappings().bulk_delete(keys);
}

std::vector<std::string> distinct_groups(const IntegrationFieldMappings& api,
                                         std::string integration_account) {
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  // The account string is passed unparsed; the result is the repository's list of group names.
  return backend.integration_field_mappings().distinct_groups(integration_account);
}

// The text signatures call the template argument template, while the C++ parameter is
// template_text in the same position. The create docstring lists the accepted transform values.
constexpr MethodDef kIntegrationFieldMappingsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the integration field-mappings backend is available on this engine "
               "build.">(),
    api_method<&create,
               "create($self, integration_account, mapping_group, source_field, "
               "destination_field, template=None, transform=None, fallback=None)\n--\n\n"
               "Create a field mapping.\n\n"
               "`transform` is one of none, uppercase, lowercase, trim (defaults to none).",
               "create integration field mapping">(),
    api_method<&get, "get($self, id)\n--\n\nGet a field mapping by ID.",
               "get integration field mapping">(),
    api_method<&update,
               "update($self, id, destination_field=None, template=None, transform=None, "
               "fallback=None, is_active=None)\n--\n\n"
               "Update a field mapping (partial).",
               "update integration field mapping">(),
    api_method<&list,
               "list($self, integration_account=None, mapping_group=None, source_field=None, "
               "is_active=None, limit=None, offset=None)\n--\n\n"
               "List field mappings matching the filter.",
               "list integration field mappings">(),
    api_method<&delete_mapping, "delete($self, id)\n--\n\nDelete a field mapping.",
               "delete integration field mapping">(),
    api_method<&bulk_create,
               "bulk_create($self, items)\n--\n\n"
               "Bulk create field mappings; returns the number of rows affected.",
               "bulk create integration field mappings">(),
    api_method<&bulk_delete,
               "bulk_delete($self, ids)\n--\n\n"
               "Bulk delete field mappings by ID; returns the number of rows affected.",
               "bulk delete integration field mappings">(),
    api_method<&distinct_groups,
               "distinct_groups($self, integration_account)\n--\n\n"
               "Distinct mapping groups for an integration account.",
               "list mapping groups">(),
};

}  // namespace

// Built at compile time from the method table, with the class docstring.
constinit ClassDef IntegrationFieldMappings::py_class = module_made_class<IntegrationFieldMappings>(
    "IntegrationFieldMappings",
    "Integration field-mapping operations. Enums cross as snake_case strings,\n"
    "timestamps as RFC3339 strings.",
    kIntegrationFieldMappingsMethods);

}  // namespace veltrane::python
