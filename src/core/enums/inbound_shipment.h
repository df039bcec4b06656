/*
 * Declares the statuses of an inbound shipment with their EnumTraits table, using the kFormatting
 * writer and the kExact parser with no failure prefix.
 */
#pragma once

// Enumerations of the inbound shipment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class InboundShipmentStatus {
  kPending,
  kInTransit,
  kArrived,
  kPartiallyReceived,
  kReceived,
  // The Cancelled entry lists only cancelled, without the canceled spelling that the order and
  // fulfillment statuses carry.
  kCancelled,
};

template <>
struct EnumTraits<InboundShipmentStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"InTransit", "in_transit"},
      {"Arrived", "arrived"},
      {"PartiallyReceived", "partially_received"},
      {"Received", "received"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::inbound_shipment::InboundShipmentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
