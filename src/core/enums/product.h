/*
 * Declares product status and product type with their text tables. Enumerator order is bound to
 * row order by the registry checks.
 */
#pragma once

// Enumerations of the product model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ProductStatus {
  kDraft,
  kActive,
  kArchived,
};

template <>
struct EnumTraits<ProductStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Active", "active"},
      {"Archived", "archived"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::product::ProductStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// ProductType uses writer kNone while ProductStatus uses kFormatting, so the two types may be
// written differently.
enum class ProductType {
  kSimple,
  kVariable,
  kBundle,
  kDigital,
};

template <>
struct EnumTraits<ProductType> {
  static constexpr EnumVariant kVariants[] = {
      {"Simple", "simple"},
      {"Variable", "variable"},
      {"Bundle", "bundle"},
      {"Digital", "digital"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::product::ProductType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
