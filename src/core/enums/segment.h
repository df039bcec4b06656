/*
 * Declares the segment model's segment type and rule operator enumerations, each with an
 * EnumTraits text table and an EnumInfo record.
 */
#pragma once

// Enumerations of the segment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class SegmentType {
  kStatic,
  kDynamic,
};

template <>
struct EnumTraits<SegmentType> {
  static constexpr EnumVariant kVariants[] = {
      {"Static", "static"},
      {"Dynamic", "dynamic"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::segment::SegmentType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class RuleOperator {
  kEq,
  kNeq,
  kGt,
  kGte,
  kLt,
  kLte,
  kContains,
  kIn,
  kBetween,
  kStartsWith,
  kEndsWith,
};

template <>
struct EnumTraits<RuleOperator> {
  // Comparison operators use short texts such as "gte" and "neq". Only StartsWith and EndsWith
  // need snake_case, and no row has a third text.
  static constexpr EnumVariant kVariants[] = {
      {"Eq", "eq"},
      {"Neq", "neq"},
      {"Gt", "gt"},
      {"Gte", "gte"},
      {"Lt", "lt"},
      {"Lte", "lte"},
      {"Contains", "contains"},
      {"In", "in"},
      {"Between", "between"},
      {"StartsWith", "starts_with"},
      {"EndsWith", "ends_with"},
  };
  // RuleOperator sets the parser to kNone, the only table in this file that does. It still uses
  // the formatting writer.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::segment::RuleOperator",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
