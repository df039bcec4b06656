/*
 * Declares purchase order status and payment terms with their text tables. The status table
 * lower-cases input and so names a failure prefix; the terms table parses exactly.
 */
#pragma once

// Enumerations of the purchase order model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PurchaseOrderStatus {
  kDraft,
  kPendingApproval,
  kApproved,
  kSent,
  kAcknowledged,
  kPartiallyReceived,
  kReceived,
  kCompleted,
  kCancelled,
  kOnHold,
};

template <>
struct EnumTraits<PurchaseOrderStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"PendingApproval", "pending_approval"},
      {"Approved", "approved"},
      {"Sent", "sent"},
      {"Acknowledged", "acknowledged"},
      {"PartiallyReceived", "partially_received"},
      {"Received", "received"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
      {"OnHold", "on_hold"},
  };
  // Input is lower-cased before matching, so every text and alias here must stay lowercase for the
  // table to pass its checks.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::purchase_order::PurchaseOrderStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown purchase order status: ",
      .variants = kVariants,
  };
};

enum class PaymentTerms {
  kDueOnReceipt,
  kNet15,
  kNet30,
  kNet45,
  kNet60,
  kNet90,
  kTwoTenNet30,
  kPrepaid,
  kCashOnDelivery,
  kLetterOfCredit,
};

template <>
struct EnumTraits<PaymentTerms> {
  // "2/10_net_30" is a valid text form because '/' counts as printable. Its alias "2_10_net_30"
  // must still differ from every other candidate. The Net rows accept both "net_30" and "net30".
  static constexpr EnumVariant kVariants[] = {
      {"DueOnReceipt", "due_on_receipt"},
      {"Net15", "net_15", "net15"},
      {"Net30", "net_30", "net30"},
      {"Net45", "net_45", "net45"},
      {"Net60", "net_60", "net60"},
      {"Net90", "net_90", "net90"},
      {"TwoTenNet30", "2/10_net_30", "2_10_net_30"},
      {"Prepaid", "prepaid"},
      {"CashOnDelivery", "cash_on_delivery", "cod"},
      {"LetterOfCredit", "letter_of_credit", "lc"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::purchase_order::PaymentTerms",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
