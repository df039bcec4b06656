/*
 * Declares the revenue recognition model's contract status and entry status enumerations. Each is
 * paired with an EnumTraits table of text forms and an EnumInfo naming its type path. Both use the
 * formatting writer and the exact parser.
 */
#pragma once

// Enumerations of the revenue recognition model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class RevenueContractStatus {
  kDraft,
  kActive,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<RevenueContractStatus> {
  // Every name is a single word, so no row carries a third text. "cancelled" here has no
  // "canceled" spelling, unlike the returns and shipment statuses.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Active", "active"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::revenue_recognition::RevenueContractStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class RevenueEntryStatus {
  kDeferred,
  kRecognized,
};

template <>
struct EnumTraits<RevenueEntryStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Deferred", "deferred"},
      {"Recognized", "recognized"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::revenue_recognition::RevenueEntryStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
