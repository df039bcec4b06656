// Custom objects: user-defined types with a field schema, and records validated against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/custom_object_values.h"

namespace veltrane::core {

// A user-defined type and its field definitions; a default-built value starts at version 1.
struct CustomObjectType {
  base::Uuid id;
  std::string handle;
  std::string display_name;
  std::string description;
  std::vector<CustomFieldDefinition> fields;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  int32_t version = 1;
};

// Creation input: the id, timestamps and version of the stored type are absent here.
struct NewCustomObjectType {
  std::string handle;
  std::string display_name;
  std::optional<std::string> description;
  std::vector<CustomFieldDefinition> fields;
};

// Every member is optional, and there is no handle member, so this input cannot change a type's
// handle.
struct CustomObjectTypeUpdate {
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::vector<CustomFieldDefinition>> fields;
};

struct CustomObjectTypeFilter {
  std::optional<std::string> search;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// A record refers to its type both by uuid and by handle; its values are one JSON value rather
// than typed members.
struct CustomObject {
  base::Uuid id;
  base::Uuid type_id;
  std::string type_handle;
  std::optional<std::string> handle;
  std::optional<std::string> owner_type;
  std::optional<std::string> owner_id;
  base::json::Value values;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  int32_t version = 1;
};

// Names its type by handle only, with no type id.
struct NewCustomObject {
  std::string type_handle;
  std::optional<std::string> handle;
  std::optional<std::string> owner_type;
  std::optional<std::string> owner_id;
  base::json::Value values;
};

struct CustomObjectUpdate {
  std::optional<std::string> handle;
  std::optional<std::string> owner_type;
  std::optional<std::string> owner_id;
  // The values travel as one optional JSON value, so this input cannot name a single entry inside
  // it.
  std::optional<base::json::Value> values;
};

struct CustomObjectFilter {
  std::optional<std::string> type_handle;
  std::optional<std::string> owner_type;
  std::optional<std::string> owner_id;
  std::optional<std::string> handle;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
