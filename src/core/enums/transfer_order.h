/*
 * Declares the transfer order model's status enumeration, with its EnumTraits table and an
 * EnumInfo using the formatting writer and exact parser.
 */
#pragma once

// Enumerations of the transfer order model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class TransferOrderStatus {
  kDraft,
  kPending,
  kInTransit,
  kPartiallyReceived,
  kReceived,
  kCancelled,
};

template <>
struct EnumTraits<TransferOrderStatus> {
  // Unlike ShipmentStatus, InTransit here has only "in_transit", with no run-together spelling.
  // PartiallyReceived likewise has only its snake_case text.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Pending", "pending"},
      {"InTransit", "in_transit"},
      {"PartiallyReceived", "partially_received"},
      {"Received", "received"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::transfer_order::TransferOrderStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
