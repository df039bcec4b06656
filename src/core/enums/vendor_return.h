/*
 * Declares the vendor return model's status and reason enumerations, each with an EnumTraits table
 * and an EnumInfo record. Both choose no writer and use the exact parser.
 */
#pragma once

// Enumerations of the vendor return model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class VendorReturnStatus {
  kDraft,
  kPending,
  kProcessed,
  kCancelled,
};

template <>
struct EnumTraits<VendorReturnStatus> {
  // Four single-word statuses with one lowercase text each.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Pending", "pending"},
      {"Processed", "processed"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::vendor_return::VendorReturnStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class VendorReturnReason {
  kDefective,
  kOverage,
  kWrongItem,
  kOther,
};

template <>
struct EnumTraits<VendorReturnReason> {
  // A shorter list than the customer ReturnReason, with Overage added. WrongItem has only
  // "wrong_item", without the run-together spelling ReturnReason gives it.
  static constexpr EnumVariant kVariants[] = {
      {"Defective", "defective"},
      {"Overage", "overage"},
      {"WrongItem", "wrong_item"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::vendor_return::VendorReturnReason",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
