/*
 * Declares the topology snapshot model's health grade enumeration, with kUnknown declared first as
 * its zero value. It has an EnumTraits table of lowercase texts and an EnumInfo that chooses no
 * writer and the exact parser.
 */
#pragma once

// Enumerations of the topology snapshot model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class HealthGrade {
  kUnknown,
  kHealthy,
  kDegraded,
  kCritical,
};

template <>
struct EnumTraits<HealthGrade> {
  static constexpr EnumVariant kVariants[] = {
      {"Unknown", "unknown"},
      {"Healthy", "healthy"},
      {"Degraded", "degraded"},
      {"Critical", "critical"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::topology_snapshot::HealthGrade",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
