/*
 * Declares receipt type and status, receipt item status and put-away status with their text
 * tables. ReceiptStatus trims input and names a failure prefix, while the others parse exactly.
 * Many rows accept an underscore-free alias and "canceled" alongside "cancelled".
 */
#pragma once

// Enumerations of the receiving model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ReceiptType {
  kPurchaseOrder,
  kTransfer,
  kReturn,
  kAdjustment,
  kProduction,
  kOther,
};

template <>
struct EnumTraits<ReceiptType> {
  // The Return row's text is "returns", with "return" as an alias. Because a variant's own text
  // and aliases are also compared, both must differ. "po purchaseorder" lists two aliases for
  // PurchaseOrder.
  static constexpr EnumVariant kVariants[] = {
      {"PurchaseOrder", "purchase_order", "po purchaseorder"},
      {"Transfer", "transfer"},
      {"Return", "returns", "return"},
      {"Adjustment", "adjustment"},
      {"Production", "production"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::receiving::ReceiptType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ReceiptStatus {
  kExpected,
  kInProgress,
  kReceived,
  kInspecting,
  kPuttingAway,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<ReceiptStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Expected", "expected"},
      {"InProgress", "in_progress", "inprogress"},
      {"Received", "received"},
      {"Inspecting", "inspecting"},
      {"PuttingAway", "putting_away", "puttingaway"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // A trimming parser needs the failure_prefix and lowercase-only candidates. Every row here
  // already meets that.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::receiving::ReceiptStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown receipt status: ",
      .variants = kVariants,
  };
};

enum class ReceiptItemStatus {
  kPending,
  kPartiallyReceived,
  kReceived,
  kInspecting,
  kRejected,
  kPutAway,
};

template <>
struct EnumTraits<ReceiptItemStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"PartiallyReceived", "partially_received", "partiallyreceived"},
      {"Received", "received"},
      {"Inspecting", "inspecting"},
      {"Rejected", "rejected"},
      {"PutAway", "put_away", "putaway"},
  };
  // Writer kNone, unlike the receipt and put-away status tables, which use kFormatting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::receiving::ReceiptItemStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class PutAwayStatus {
  kPending,
  kAssigned,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<PutAwayStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Assigned", "assigned"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // This shares row shapes with ReceiptStatus but parses exactly, so no failure_prefix may be set.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::receiving::PutAwayStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
