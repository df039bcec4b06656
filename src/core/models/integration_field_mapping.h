// Integration field mapping model: stored rules from a source field to a destination field,
// with an optional template, a text transform and a fallback. The store keeps them; nothing
// here applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/integration_field_mapping.h"

namespace veltrane::core {

struct IntegrationFieldMapping {
  base::Uuid id;
  std::string integration_account;
  std::string mapping_group;
  std::string source_field;
  std::string destination_field;
  std::optional<std::string> template_text;
  FieldTransform transform = FieldTransform::kNone;
  std::optional<std::string> fallback;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct NewIntegrationFieldMapping {
  std::string integration_account;
  std::string mapping_group;
  std::string source_field;
  std::string destination_field;
  std::optional<std::string> template_text;
  FieldTransform transform = FieldTransform::kNone;
  std::optional<std::string> fallback;
};

struct UpdateIntegrationFieldMapping {
  std::optional<std::string> destination_field;
  std::optional<std::string> template_text;
  std::optional<FieldTransform> transform;
  std::optional<std::string> fallback;
  std::optional<bool> is_active;
};

struct IntegrationFieldMappingFilter {
  std::optional<std::string> integration_account;
  std::optional<std::string> mapping_group;
  std::optional<std::string> source_field;
  std::optional<bool> is_active;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
