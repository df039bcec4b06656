#pragma once

// Enumerations of the company model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CompanyStatus {
  kActive,
  kInactive,
};

template <>
struct EnumTraits<CompanyStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Inactive", "inactive"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::company::CompanyStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
