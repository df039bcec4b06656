/*
 * Declares loyalty program statuses, loyalty transaction types and reward types, each with an
 * EnumTraits table of PascalCase and snake_case names. All three traits use the kFormatting writer
 * and the kExact parser with no failure prefix, and no entry has a third spelling.
 */
#pragma once

// Enumerations of the loyalty model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class LoyaltyProgramStatus {
  kActive,
  kPaused,
  kArchived,
};

template <>
struct EnumTraits<LoyaltyProgramStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Paused", "paused"},
      {"Archived", "archived"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::loyalty::LoyaltyProgramStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// The Loyalty prefix, like the gift card and lot prefixes, keeps this enum from colliding with
// inventory's TransactionType in veltrane::core.
enum class LoyaltyTransactionType {
  kEarn,
  kRedeem,
  kAdjust,
  kExpire,
  kBonus,
  // kRefund is value 5. GiftCardTransactionType also has a kRefund, which does not clash because
  // each enum class scopes its own enumerators.
  kRefund,
};

template <>
struct EnumTraits<LoyaltyTransactionType> {
  static constexpr EnumVariant kVariants[] = {
      {"Earn", "earn"},
      {"Redeem", "redeem"},
      {"Adjust", "adjust"},
      {"Expire", "expire"},
      {"Bonus", "bonus"},
      {"Refund", "refund"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::loyalty::LoyaltyTransactionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class RewardType {
  kDiscount,
  kFreeShipping,
  kFreeProduct,
  kStoreCredit,
  kExclusiveAccess,
};

template <>
struct EnumTraits<RewardType> {
  static constexpr EnumVariant kVariants[] = {
      {"Discount", "discount"},
      {"FreeShipping", "free_shipping"},
      {"FreeProduct", "free_product"},
      {"StoreCredit", "store_credit"},
      {"ExclusiveAccess", "exclusive_access"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::loyalty::RewardType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
