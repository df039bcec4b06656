/*
 * Declares six credit enumerations with their EnumTraits tables. All of them parse exactly,
 * folding ASCII case without trimming. The account, application and transaction enumerations
 * format with the caller's options. Risk rating and the two hold enumerations have no writer of
 * their own.
 */
#pragma once

// Enumerations of the credit model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CreditAccountStatus {
  kActive,
  kSuspended,
  kOnHold,
  kClosed,
  kPendingReview,
};

template <>
struct EnumTraits<CreditAccountStatus> {
  // OnHold and PendingReview accept their words run together ("onhold", "pendingreview") as well
  // as the underscored texts.
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Suspended", "suspended"},
      {"OnHold", "on_hold", "onhold"},
      {"Closed", "closed"},
      {"PendingReview", "pending_review", "pendingreview"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::CreditAccountStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CreditApplicationStatus {
  kPending,
  kUnderReview,
  kApproved,
  kRejected,
  kMoreInfoNeeded,
  kWithdrawn,
};

template <>
struct EnumTraits<CreditApplicationStatus> {
  // Rejected also parses from "denied". MoreInfoNeeded's list holds two aliases split at the
  // space, so "info_needed", "moreinfoneeded" and the text "more_info_needed" all parse to
  // kMoreInfoNeeded.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"UnderReview", "under_review", "underreview"},
      {"Approved", "approved"},
      {"Rejected", "rejected", "denied"},
      {"MoreInfoNeeded", "more_info_needed", "info_needed moreinfoneeded"},
      {"Withdrawn", "withdrawn"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::CreditApplicationStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CreditTransactionType {
  kCharge,
  kPayment,
  kCreditMemo,
  kAdjustment,
  kWriteOff,
  kLimitChange,
};

template <>
struct EnumTraits<CreditTransactionType> {
  // Each two-word transaction type accepts its underscored text and the same words run together,
  // for example "credit_memo" and "creditmemo".
  static constexpr EnumVariant kVariants[] = {
      {"Charge", "charge"},
      {"Payment", "payment"},
      {"CreditMemo", "credit_memo", "creditmemo"},
      {"Adjustment", "adjustment"},
      {"WriteOff", "write_off", "writeoff"},
      {"LimitChange", "limit_change", "limitchange"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::CreditTransactionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class RiskRating {
  kLow,
  kMedium,
  kHigh,
  kCritical,
};

template <>
struct EnumTraits<RiskRating> {
  // Risk ratings have no aliases: "Medium" parses through case folding, but "med" does not parse.
  static constexpr EnumVariant kVariants[] = {
      {"Low", "low"},
      {"Medium", "medium"},
      {"High", "high"},
      {"Critical", "critical"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::RiskRating",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CreditHoldType {
  kOverLimit,
  kPastDue,
  kManual,
  kNewCustomer,
  kHighRisk,
};

template <>
struct EnumTraits<CreditHoldType> {
  // Every hold type except Manual has a run-together alias, so "OverLimit" parses because it folds
  // to the alias "overlimit".
  static constexpr EnumVariant kVariants[] = {
      {"OverLimit", "over_limit", "overlimit"},
      {"PastDue", "past_due", "pastdue"},
      {"Manual", "manual"},
      {"NewCustomer", "new_customer", "newcustomer"},
      {"HighRisk", "high_risk", "highrisk"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::CreditHoldType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CreditHoldStatus {
  kActive,
  kReleased,
  kExpired,
};

template <>
struct EnumTraits<CreditHoldStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Released", "released"},
      {"Expired", "expired"},
  };
  // Although these enumerations are kNone-written, write_enum still cuts and pads their texts,
  // because only append-style writers skip the format.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::credit::CreditHoldStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
