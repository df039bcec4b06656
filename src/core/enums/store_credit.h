/*
 * Declares the store credit model's status, reason and transaction type enumerations. Each has an
 * EnumTraits table and an EnumInfo using the formatting writer and exact parser. Their texts are
 * single lowercase words, apart from "gift_card".
 */
#pragma once

// Enumerations of the store credit model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class StoreCreditStatus {
  kActive,
  kDepleted,
  kExpired,
  kVoided,
};

template <>
struct EnumTraits<StoreCreditStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Depleted", "depleted"},
      {"Expired", "expired"},
      {"Voided", "voided"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::store_credit::StoreCreditStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class StoreCreditReason {
  kReturn,
  kLoyalty,
  kCompensation,
  kPromotion,
  kManual,
  kGiftCard,
};

template <>
struct EnumTraits<StoreCreditReason> {
  // Return's text "return" matches a C++ keyword, which causes no clash because it exists only as
  // string data.
  static constexpr EnumVariant kVariants[] = {
      {"Return", "return"},
      {"Loyalty", "loyalty"},
      {"Compensation", "compensation"},
      {"Promotion", "promotion"},
      {"Manual", "manual"},
      {"GiftCard", "gift_card"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::store_credit::StoreCreditReason",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class StoreCreditTransactionType {
  kIssue,
  kApply,
  kAdjust,
  kVoid,
  kExpire,
};

template <>
struct EnumTraits<StoreCreditTransactionType> {
  // Void's text "void" likewise matches a keyword and is only string data. No row in this file's
  // three tables has a third text.
  static constexpr EnumVariant kVariants[] = {
      {"Issue", "issue"},
      {"Apply", "apply"},
      {"Adjust", "adjust"},
      {"Void", "void"},
      {"Expire", "expire"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::store_credit::StoreCreditTransactionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
