/*
 * Declares gift card statuses and gift card transaction types. Each has an EnumTraits table of
 * PascalCase and snake_case names, and both use the kFormatting writer and the kExact parser with
 * no failure prefix.
 */
#pragma once

// Enumerations of the gift card model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class GiftCardStatus {
  kActive,
  kDepleted,
  kExpired,
  kDisabled,
};

template <>
struct EnumTraits<GiftCardStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Depleted", "depleted"},
      {"Expired", "expired"},
      {"Disabled", "disabled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::gift_card::GiftCardStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// This enum is kept distinct from inventory's TransactionType. Every header here declares into
// veltrane::core, so a second enum with that name would not compile.
enum class GiftCardTransactionType {
  kCharge,
  kRefund,
  kAdjustment,
};

template <>
struct EnumTraits<GiftCardTransactionType> {
  static constexpr EnumVariant kVariants[] = {
      {"Charge", "charge"},
      {"Refund", "refund"},
      {"Adjustment", "adjustment"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::gift_card::GiftCardTransactionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
