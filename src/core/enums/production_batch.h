/*
 * Declares the production batch status and its text table.
 */
#pragma once

// Enumerations of the production batch model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ProductionBatchStatus {
  kPlanned,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<ProductionBatchStatus> {
  // "in_progress" has no alias, so the exact parser rejects "inprogress".
  static constexpr EnumVariant kVariants[] = {
      {"Planned", "planned"},
      {"InProgress", "in_progress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::production_batch::ProductionBatchStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
