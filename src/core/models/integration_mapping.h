// Integration value mapping model: an outside system's value and the store's own value for
// it, per integration, mapping group and field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::core {

struct IntegrationMapping {
  base::Uuid id;
  std::string integration;
  std::string mapping_group;
  std::string field_name;
  std::string external_value;
  std::string internal_value;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The input of a creation and the item of a bulk upsert; the first four fields are the key.
struct CreateIntegrationMappingInput {
  std::string integration;
  std::string mapping_group;
  std::string field_name;
  std::string external_value;
  std::string internal_value;
};

struct UpdateIntegrationMapping {
  std::optional<std::string> internal_value;
  std::optional<bool> is_active;
};

struct IntegrationMappingFilter {
  std::optional<std::string> integration;
  std::optional<std::string> mapping_group;
  std::optional<std::string> field_name;
  std::optional<bool> is_active;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
