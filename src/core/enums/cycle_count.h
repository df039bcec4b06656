/*
 * Declares the cycle count status enumeration with its EnumTraits table, which has a formatting
 * writer, the exact parser and variants in enumerator order.
 */
#pragma once

// Enumerations of the cycle count model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CycleCountStatus {
  kDraft,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<CycleCountStatus> {
  // There are no aliases, so "inprogress" and "in-progress" both fail; only "in_progress" parses,
  // in any ASCII case.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"InProgress", "in_progress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cycle_count::CycleCountStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
