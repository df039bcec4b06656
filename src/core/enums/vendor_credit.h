#pragma once

// Enumerations of the vendor credit model and their text forms.

#include "core/enums/enum_info.h"
#include "core/enums/prepayment.h"

namespace veltrane::core {

enum class VendorCreditStatus {
  kOpen,
  kApplied,
  kCancelled,
};

template <>
struct EnumTraits<VendorCreditStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Open", "open"},
      {"Applied", "applied"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::vendor_credit::VendorCreditStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class VendorCreditTargetType {
  kBill,
  kPaymentObligation,
};

template <>
struct EnumTraits<VendorCreditTargetType> {
  // Shares its texts with the prepayment target: one list serves both.
  static constexpr const auto& kVariants = EnumTraits<PrepaymentTargetType>::kVariants;
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::vendor_credit::VendorCreditTargetType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
