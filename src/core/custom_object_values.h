// Whether the JSON values of a custom object fit the field definitions of its type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "core/enums/enum_info.h"

namespace veltrane::core {

// The type of a field's value (or of each element of a list field).
enum class CustomFieldType {
  kString,
  kInteger,
  kDecimal,
  kBoolean,
  kDateTime,
  kUuid,
  kJson,
};

template <>
struct EnumTraits<CustomFieldType> {
  static constexpr EnumVariant kVariants[] = {
      {"String", "string"},
      {"Integer", "integer", {"int"}},
      {"Decimal", "decimal", {"number"}},
      {"Boolean", "boolean", {"bool"}},
      {"DateTime", "date_time", {"datetime"}},
      {"Uuid", "uuid"},
      {"Json", "json"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::custom_object::CustomFieldType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// One field of a custom object type.
struct CustomFieldDefinition {
  std::string key;
  CustomFieldType field_type = CustomFieldType::kString;
  bool required = false;
  bool list = false;
  std::optional<std::string> description;
};

// Throws CommerceError for the first problem: InvalidInput at "custom_object.values" or
// "custom_object.values.<key>" (with "[<index>]" for a list element), or the SKU rule's
// ValidationError for a definition key that is no valid identifier. Checked in order:
// values must be an object; no unknown member (smallest key first); then each definition.
void validate_custom_object_values(const std::vector<CustomFieldDefinition>& definitions,
                                   const base::json::Value& values);

// Nothing when `value` (not null) fits `type`, else the message, such as "must be an integer".
std::optional<std::string_view> validate_custom_value(CustomFieldType type,
                                                      const base::json::Value& value);

}  // namespace veltrane::core
