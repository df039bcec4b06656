/*
 * Declares the shipping zone model's method type enumeration. Its EnumTraits table gives each
 * value its bare name and a snake_case text, and its EnumInfo uses the formatting writer and exact
 * parser.
 */
#pragma once

// Enumerations of the shipping zone model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ShippingMethodType {
  kFlat,
  kWeightBased,
  kPriceBased,
  kCalculated,
  kFree,
};

template <>
struct EnumTraits<ShippingMethodType> {
  static constexpr EnumVariant kVariants[] = {
      {"Flat", "flat"},
      {"WeightBased", "weight_based"},
      {"PriceBased", "price_based"},
      {"Calculated", "calculated"},
      {"Free", "free"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::shipping_zone::ShippingMethodType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
