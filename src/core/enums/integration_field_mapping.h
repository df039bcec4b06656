#pragma once

// Enumerations of the integration field mapping model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class FieldTransform {
  kNone,
  kUppercase,
  kLowercase,
  kTrim,
};

template <>
struct EnumTraits<FieldTransform> {
  static constexpr EnumVariant kVariants[] = {
      {"None", "none"},
      {"Uppercase", "uppercase"},
      {"Lowercase", "lowercase"},
      {"Trim", "trim"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::integration_field_mapping::FieldTransform",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
