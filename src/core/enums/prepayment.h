/*
 * Declares the status of a prepayment and the kind of record it targets. Each comes with a text
 * table whose row order must match its enumerators.
 */
#pragma once

// Enumerations of the prepayment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PrepaymentStatus {
  kOpen,
  kApplied,
  kRefunded,
  kCancelled,
};

template <>
struct EnumTraits<PrepaymentStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Open", "open"},
      {"Applied", "applied"},
      {"Refunded", "refunded"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::prepayment::PrepaymentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// With two rows, this enumeration sits at the minimum size the registry accepts.
enum class PrepaymentTargetType {
  kBill,
  kPaymentObligation,
};

template <>
struct EnumTraits<PrepaymentTargetType> {
  static constexpr EnumVariant kVariants[] = {
      {"Bill", "bill"},
      {"PaymentObligation", "payment_obligation"},
  };
  // A third target kind needs both a new enumerator and a new row in the same position.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::prepayment::PrepaymentTargetType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
