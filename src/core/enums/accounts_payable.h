/*
 * Declares the accounts payable enumerations and their EnumTraits, one row per enumerator in
 * order, some rows with a third string after the snake_case text. The three status types take the
 * trimming parser together with a failure_prefix. PaymentMethodAP takes the exact parser and sets
 * no prefix.
 */
#pragma once

// Enumerations of the accounts payable model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class BillStatus {
  kDraft,
  kPending,
  kApproved,
  kPartiallyPaid,
  kPaid,
  kOverdue,
  kCancelled,
  kDisputed,
};

template <>
struct EnumTraits<BillStatus> {
  // Only PartiallyPaid and Cancelled carry a third string here: "partiallypaid", without its
  // underscore, and the spelling "canceled".
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Pending", "pending"},
      {"Approved", "approved"},
      {"PartiallyPaid", "partially_paid", "partiallypaid"},
      {"Paid", "paid"},
      {"Overdue", "overdue"},
      {"Cancelled", "cancelled", "canceled"},
      {"Disputed", "disputed"},
  };
  // The prefix text ends in a colon and a space.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_payable::BillStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown bill status: ",
      .variants = kVariants,
  };
};

enum class PaymentMethodAP {
  kCheck,
  kAch,
  kWire,
  kCreditCard,
  kCash,
  kOther,
};

template <>
struct EnumTraits<PaymentMethodAP> {
  // CreditCard carries "creditcard", the same text without its underscore.
  static constexpr EnumVariant kVariants[] = {
      {"Check", "check"},
      {"Ach", "ach"},
      {"Wire", "wire"},
      {"CreditCard", "credit_card", "creditcard"},
      {"Cash", "cash"},
      {"Other", "other"},
  };
  // Exact parser, and unlike the three status types no failure_prefix.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_payable::PaymentMethodAP",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class PaymentStatusAP {
  kPending,
  kProcessed,
  kCleared,
  kVoided,
  kFailed,
};

template <>
struct EnumTraits<PaymentStatusAP> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Processed", "processed"},
      {"Cleared", "cleared"},
      {"Voided", "voided"},
      {"Failed", "failed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_payable::PaymentStatusAP",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown payment status: ",
      .variants = kVariants,
  };
};

enum class PaymentRunStatus {
  kDraft,
  kPending,
  kApproved,
  kProcessing,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<PaymentRunStatus> {
  // Processing's third string holds two words in one literal, "in_progress inprogress", separated
  // by a space.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Pending", "pending"},
      {"Approved", "approved"},
      {"Processing", "processing", "in_progress inprogress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // Same trimming parser as the other two status types, with its own prefix text.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::accounts_payable::PaymentRunStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown payment run status: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
