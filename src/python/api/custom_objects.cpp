/*
 * Binds the CustomObjectsApi Python class, which manages custom object types (schemas) and the
 * records stored under them. String ids pass through record_id, and JSON values pass through
 * values_arg, before any store call. Creates, updates and deletes go through the embedded facade
 * together with the store's event bus. Reads and lists call the custom-objects repository directly
 * and convert its results, with absent results mapped to None.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "db/backend.h"
#include "db/repos/custom_objects.h"
#include "embedded/facade/custom_objects.h"
#include "python/api/operations.h"
#include "python/binding/frame.h"
#include "python/inputs/operations.h"
#include "python/records/operations.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Every id-taking method parses through here, so a malformed id is refused before the store is
// reached.
base::Uuid record_id(const std::string& text) {
  return parse_uuid_arg(text, "", UuidFault::kOmitted);
}

// The value is normalized after a successful parse. Only a parse error is turned into an
// ArgumentError prefixed "Invalid values_json: ".
base::json::Value values_arg(const std::string& text) {
  try {
    base::json::Value value = base::json::parse(text);
    value.normalize();
    return value;
  } catch (const base::json::ParseError& e) {
    throw ArgumentError(std::string("Invalid values_json: ") + e.what());
  }
}

// An omitted fields argument stays absent rather than becoming an empty list, so callers can tell
// "not given" from "no fields".
std::optional<std::vector<core::CustomFieldDefinition>> field_definitions(
    std::optional<std::vector<CustomFieldDefinitionInput>> fields) {
  if (!fields) return std::nullopt;
  return custom_field_inputs_to_core(std::move(*fields));
}

CustomObjectType create_type(const CustomObjectsApi& api, std::string handle,
                             std::string display_name, std::optional<std::string> description,
                             std::optional<std::vector<CustomFieldDefinitionInput>> fields) {
  // When fields is omitted, input.fields keeps its default value.
  core::NewCustomObjectType input;
  if (auto definitions = field_definitions(std::move(fields)))
    input.fields = std::move(*definitions);
  input.handle = std::move(handle);
  input.display_name = std::move(display_name);
  input.description = std::move(description);
  // Writes go through the facade with the event bus, while reads below go to the repository
  // directly.
  embedded::CommerceInner& store = api.store();
  return custom_object_type_to_py(
      embedded::custom_objects_create_type(store.backend(), store.event_bus(), input));
}

std::optional<CustomObjectType> get_type(const CustomObjectsApi& api, std::string id) {
  // The id is parsed before the repository is asked. An unknown but well-formed id yields None.
  const base::Uuid key = record_id(id);
  return optional_to_py<CustomObjectType>(api.store().backend().custom_objects().get_type(key),
                                          &custom_object_type_to_py);
}

std::optional<CustomObjectType> get_type_by_handle(const CustomObjectsApi& api,
                                                   std::string handle) {
  // The handle is passed through unchecked, and the repository's result decides whether None is
  // returned.
  return optional_to_py<CustomObjectType>(
      api.store().backend().custom_objects().get_type_by_handle(handle), &custom_object_type_to_py);
}

CustomObjectType update_type(const CustomObjectsApi& api, std::string id,
                             std::optional<std::string> display_name,
                             std::optional<std::string> description,
                             std::optional<std::vector<CustomFieldDefinitionInput>> fields) {
  // The id is parsed first, so a malformed id is reported before the fields are converted.
  const base::Uuid key = record_id(id);
  core::CustomObjectTypeUpdate update;
  // An absent fields argument leaves update.fields empty.
  update.fields = field_definitions(std::move(fields));
  update.display_name = std::move(display_name);
  update.description = std::move(description);
  embedded::CommerceInner& store = api.store();
  return custom_object_type_to_py(
      embedded::custom_objects_update_type(store.backend(), store.event_bus(), key, update));
}

std::vector<CustomObjectType> list_types(const CustomObjectsApi& api,
                                         std::optional<std::string> search,
                                         std::optional<std::uint32_t> limit,
                                         std::optional<std::uint32_t> offset) {
  // Aggregate initialisation is positional, so these values must stay in the order of the filter's
  // members.
  core::CustomObjectTypeFilter filter{std::move(search), limit, offset};
  return each_to_py<CustomObjectType>(api.store().backend().custom_objects().list_types(filter),
                                      &custom_object_type_to_py);
}

// A well-formed id is required, and any further failure comes from the facade call.
void delete_type(const CustomObjectsApi& api, std::string id) {
  const base::Uuid key = record_id(id);
  embedded::CommerceInner& store = api.store();
  embedded::custom_objects_delete_type(store.backend(), store.event_bus(), key);
}

CustomObject create_object(const CustomObjectsApi& api, std::string type_handle,
                           std::string values_json, std::optional<std::string> handle,
                           std::optional<std::string> owner_type,
                           std::optional<std::string> owner_id) {
  core::NewCustomObject input;
  // values_json is parsed before anything else is set, so invalid JSON fails before the store is
  // touched.
  input.values = values_arg(values_json);
  input.type_handle = std::move(type_handle);
  input.handle = std::move(handle);
  input.owner_type = std::move(owner_type);
  input.owner_id = std::move(owner_id);
  // The type is named by handle, not by id, and the facade resolves it.
  embedded::CommerceInner& store = api.store();
  return custom_object_to_py(
      embedded::custom_objects_create_object(store.backend(), store.event_bus(), input));
}

std::optional<CustomObject> get_object(const CustomObjectsApi& api, std::string id) {
  // Same lookup pattern as get_type: parse the id, then map an absent record to None.
  const base::Uuid key = record_id(id);
  return optional_to_py<CustomObject>(api.store().backend().custom_objects().get_object(key),
                                      &custom_object_to_py);
}

std::optional<CustomObject> get_object_by_handle(const CustomObjectsApi& api,
                                                 std::string type_handle,
                                                 std::string object_handle) {
  // Both handles are passed as given, and a record is found only for that pair.
  return optional_to_py<CustomObject>(
      api.store().backend().custom_objects().get_object_by_handle(type_handle, object_handle),
      &custom_object_to_py);
}

CustomObject update_object(const CustomObjectsApi& api, std::string id,
                           std::optional<std::string> handle, std::optional<std::string> owner_type,
                           std::optional<std::string> owner_id,
                           std::optional<std::string> values_json) {
  const base::Uuid key = record_id(id);
  core::CustomObjectUpdate update;
  // values_json is parsed only when given, so an omitted value leaves update.values empty rather
  // than parsing absent text.
  if (values_json) update.values = values_arg(*values_json);
  update.handle = std::move(handle);
  update.owner_type = std::move(owner_type);
  update.owner_id = std::move(owner_id);
  embedded::CommerceInner& store = api.store();
  return custom_object_to_py(
      embedded::custom_objects_update_object(store.backend(), store.event_bus(), key, update));
}

std::vector<CustomObject> list_objects(const CustomObjectsApi& api,
                                       std::optional<std::string> type_handle,
                                       std::optional<std::string> owner_type,
                                       std::optional<std::string> owner_id,
                                       std::optional<std::string> handle,
                                       std::optional<std::uint32_t> limit,
                                       std::optional<std::uint32_t> offset) {
  // Positional aggregate initialisation, so this order must match the members of
  // core::CustomObjectFilter.
  core::CustomObjectFilter filter{std::move(type_handle),
                                  std::move(owner_type),
                                  std::move(owner_id),
                                  std::move(handle),
                                  limit,
                                  offset};
  return each_to_py<CustomObject>(api.store().backend().custom_objects().list_objects(filter),
                                  &custom_object_to_py);
}

void delete_object(const CustomObjectsApi& api, std::string id) {
  // The id is parsed first, and the deletion then goes through the facade with the event bus like
  // the other writes.
  const base::Uuid key = record_id(id);
  embedded::CommerceInner& store = api.store();
  embedded::custom_objects_delete_object(store.backend(), store.event_bus(), key);
}

// Each entry binds a function to its text signature and docstring, plus a short text naming the
// action.
constexpr MethodDef kCustomObjectMethods[] = {
    api_method<&create_type,
               "create_type($self, handle, display_name, description=None, fields=None)\n--\n\n"
               "Create a new custom object type (schema).",
               "create custom object type">(),
    api_method<&get_type, "get_type($self, id)\n--\n\nGet a custom object type by ID.",
               "get custom object type">(),
    api_method<&get_type_by_handle,
               "get_type_by_handle($self, handle)\n--\n\nGet a custom object type by handle.",
               "get custom object type">(),
    api_method<&update_type,
               "update_type($self, id, display_name=None, description=None, fields=None)"
               "\n--\n\nUpdate a custom object type.",
               "update custom object type">(),
    api_method<&list_types,
               "list_types($self, search=None, limit=None, offset=None)\n--\n\n"
               "List custom object types.",
               "list custom object types">(),
    api_method<&delete_type, "delete_type($self, id)\n--\n\nDelete a custom object type.",
               "delete custom object type">(),
    api_method<&create_object,
               "create_object($self, type_handle, values_json, handle=None, owner_type=None, "
               "owner_id=None)\n--\n\nCreate a new custom object record.",
               "create custom object">(),
    api_method<&get_object, "get_object($self, id)\n--\n\nGet a custom object record by ID.",
               "get custom object">(),
    api_method<&get_object_by_handle,
               "get_object_by_handle($self, type_handle, object_handle)\n--\n\n"
               "Get a custom object record by type handle and object handle.",
               "get custom object">(),
    api_method<&update_object,
               "update_object($self, id, handle=None, owner_type=None, owner_id=None, "
               "values_json=None)\n--\n\nUpdate a custom object record.",
               "update custom object">(),
    api_method<&list_objects,
               "list_objects($self, type_handle=None, owner_type=None, owner_id=None, "
               "handle=None, limit=None, offset=None)\n--\n\nList custom object records.",
               "list custom objects">(),
    api_method<&delete_object, "delete_object($self, id)\n--\n\nDelete a custom object record.",
               "delete custom object">(),
};

}  // namespace

// The class is constant-initialised with its docstring and the method table above.
constinit ClassDef CustomObjectsApi::py_class = module_made_class<CustomObjectsApi>(
    "CustomObjectsApi", "Custom objects API for defining schemas and storing typed records.",
    kCustomObjectMethods);

}  // namespace veltrane::python
