/*
 * Declares inventory transaction types and reservation statuses with their EnumTraits tables.
 * Transaction types use the kNone writer and reservation statuses use kFormatting. Both parse with
 * kExact and set no failure prefix.
 */
#pragma once

// Enumerations of the inventory model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

// This unprefixed name is the one that the gift card, lot and loyalty transaction enums avoid by
// carrying their own prefixes in the shared veltrane::core namespace.
enum class TransactionType {
  kReceipt,
  kShipment,
  kAdjustment,
  kTransfer,
  kReturn,
  kAllocation,
  kDeallocation,
  kCycleCount,
};

template <>
struct EnumTraits<TransactionType> {
  static constexpr EnumVariant kVariants[] = {
      {"Receipt", "receipt"},
      {"Shipment", "shipment"},
      {"Adjustment", "adjustment"},
      {"Transfer", "transfer"},
      {"Return", "return"},
      {"Allocation", "allocation"},
      {"Deallocation", "deallocation"},
      {"CycleCount", "cycle_count"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::inventory::TransactionType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ReservationStatus {
  kPending,
  kConfirmed,
  kAllocated,
  kCancelled,
  kReleased,
  kExpired,
};

template <>
struct EnumTraits<ReservationStatus> {
  // Only Cancelled carries a third string, the spelling canceled; the other five entries have two.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Confirmed", "confirmed"},
      {"Allocated", "allocated"},
      {"Cancelled", "cancelled", "canceled"},
      {"Released", "released"},
      {"Expired", "expired"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::inventory::ReservationStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
