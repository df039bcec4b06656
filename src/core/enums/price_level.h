/*
 * Declares how a price level adjusts prices, together with its text table.
 */
#pragma once

// Enumerations of the price level model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

// kNone is row 0, so a zero-valued PriceAdjustmentType is "none".
enum class PriceAdjustmentType {
  kNone,
  kPercentageDiscount,
  kPercentageMarkup,
};

template <>
struct EnumTraits<PriceAdjustmentType> {
  static constexpr EnumVariant kVariants[] = {
      {"None", "none"},
      {"PercentageDiscount", "percentage_discount"},
      {"PercentageMarkup", "percentage_markup"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::price_level::PriceAdjustmentType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
