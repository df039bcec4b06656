/*
 * Declares invoice statuses and invoice types with their EnumTraits tables. Both use the
 * kFormatting writer, parse with kLowerCasing and set a failure_prefix that names the type.
 */
#pragma once

// Enumerations of the invoice model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class InvoiceStatus {
  kDraft,
  kSent,
  kViewed,
  kPartiallyPaid,
  kPaid,
  kOverdue,
  kVoided,
  kWrittenOff,
  // kDisputed is last, with value 8, so it follows kWrittenOff at 7 rather than sitting beside
  // kOverdue at 5.
  kDisputed,
};

template <>
struct EnumTraits<InvoiceStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Sent", "sent"},
      {"Viewed", "viewed"},
      {"PartiallyPaid", "partially_paid"},
      {"Paid", "paid"},
      {"Overdue", "overdue"},
      {"Voided", "voided"},
      {"WrittenOff", "written_off"},
      {"Disputed", "disputed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::invoice::InvoiceStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown invoice status: ",
      .variants = kVariants,
  };
};

enum class InvoiceType {
  kStandard,
  kCreditMemo,
  kDebitMemo,
  kProforma,
  kRecurring,
  kFinal,
};

template <>
struct EnumTraits<InvoiceType> {
  // CreditMemo and DebitMemo carry a third string, credit_note and debit_note. These are different
  // wordings, not respellings with the underscore dropped. The other entries have two strings.
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"CreditMemo", "credit_memo", "credit_note"},
      {"DebitMemo", "debit_memo", "debit_note"},
      {"Proforma", "proforma"},
      {"Recurring", "recurring"},
      {"Final", "final"},
  };
  // Unlike the order and fulfillment enums, invoice traits pair kLowerCasing parsing with
  // kFormatting output.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::invoice::InvoiceType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown invoice type: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
