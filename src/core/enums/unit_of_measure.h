#pragma once

// Enumerations of the unit of measure model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ConversionRuleType {
  kSystem,
  kSku,
};

template <>
struct EnumTraits<ConversionRuleType> {
  static constexpr EnumVariant kVariants[] = {
      {"System", "system"},
      {"Sku", "sku"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::unit_of_measure::ConversionRuleType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
