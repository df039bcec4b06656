/*
 * Declares the backorder enumerations and, for each one, the EnumTraits table that the generic
 * writers and parsers read. The variant at position i in kVariants describes the enumerator whose
 * underlying value is i, so each table must list its variants in declaration order, one per
 * enumerator. Each entry gives the CamelCase name, the text form and an optional list of aliases
 * separated by spaces.
 */
#pragma once

// Enumerations of the backorder model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class BackorderStatus {
  kPending,
  kPartiallyFulfilled,
  kAllocated,
  kReadyToShip,
  kFulfilled,
  kCancelled,
};

template <>
struct EnumTraits<BackorderStatus> {
  // PartiallyFulfilled also parses from the alias "partiallyfulfilled", and Cancelled also accepts
  // the spelling "canceled". No JSON forms are set, so JSON reading and writing use these same
  // texts.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"PartiallyFulfilled", "partially_fulfilled", "partiallyfulfilled"},
      {"Allocated", "allocated"},
      {"ReadyToShip", "ready_to_ship", "readytoship"},
      {"Fulfilled", "fulfilled"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // The trimming parser strips surrounding White_Space and folds ASCII case, so " Ready_To_Ship "
  // yields kReadyToShip. A failure message is the prefix followed by the input exactly as passed,
  // untrimmed.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::backorder::BackorderStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown backorder status: ",
      .variants = kVariants,
  };
};

enum class BackorderPriority {
  kLow,
  kNormal,
  kHigh,
  kCritical,
};

template <>
struct EnumTraits<BackorderPriority> {
  static constexpr EnumVariant kVariants[] = {
      {"Low", "low"},
      {"Normal", "normal"},
      {"High", "high"},
      {"Critical", "critical"},
  };
  // Priority parsing is exact: ASCII case is folded but nothing is trimmed. A failure reports
  // "Matching variant not found" rather than a prefixed message.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::backorder::BackorderPriority",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class FulfillmentSourceType {
  kInventory,
  kPurchaseOrder,
  kTransfer,
  kProduction,
};

template <>
struct EnumTraits<FulfillmentSourceType> {
  // The alias list "po purchaseorder" holds two aliases split at the space, so both "po" and
  // "purchaseorder" parse to kPurchaseOrder.
  static constexpr EnumVariant kVariants[] = {
      {"Inventory", "inventory"},
      {"PurchaseOrder", "purchase_order", "po purchaseorder"},
      {"Transfer", "transfer"},
      {"Production", "production"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::backorder::FulfillmentSourceType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class AllocationStatus {
  kReserved,
  kConfirmed,
  kReleased,
  kExpired,
};

template <>
struct EnumTraits<AllocationStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Reserved", "reserved"},
      {"Confirmed", "confirmed"},
      {"Released", "released"},
      {"Expired", "expired"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::backorder::AllocationStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
