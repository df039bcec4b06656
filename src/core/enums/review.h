/*
 * Declares the review model's status enumeration, with an EnumTraits table pairing each bare name
 * with one lowercase text and an EnumInfo that uses the formatting writer and exact parser.
 */
#pragma once

// Enumerations of the review model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ReviewStatus {
  kPending,
  kApproved,
  kRejected,
  kFlagged,
};

template <>
struct EnumTraits<ReviewStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Approved", "approved"},
      {"Rejected", "rejected"},
      {"Flagged", "flagged"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::review::ReviewStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
