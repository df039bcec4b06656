/*
 * Declares the shipment model's carrier, method and status enumerations, each with an EnumTraits
 * table and an EnumInfo record. All of them use the formatting writer and the exact parser.
 * Multi-word values list both a snake_case text and the same words run together.
 */
#pragma once

// Enumerations of the shipment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

// kOther is declared first, so it is ShippingCarrier's zero value. In ReturnReason and
// ExemptionType, Other comes last instead.
enum class ShippingCarrier {
  kOther,
  kUps,
  kFedEx,
  kUsps,
  kDhl,
  kOnTrac,
  kLaserShip,
};

template <>
struct EnumTraits<ShippingCarrier> {
  // Carrier names split at their inner capitals, so FedEx gives "fed_ex" beside "fedex". Ups, Usps
  // and Dhl stay single lowercase words.
  static constexpr EnumVariant kVariants[] = {
      {"Other", "other"},
      {"Ups", "ups"},
      {"FedEx", "fed_ex", "fedex"},
      {"Usps", "usps"},
      {"Dhl", "dhl"},
      {"OnTrac", "on_trac", "ontrac"},
      {"LaserShip", "laser_ship", "lasership"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::shipment::ShippingCarrier",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ShippingMethod {
  kStandard,
  kExpress,
  kOvernight,
  kTwoDay,
  kGround,
  kInternational,
  kSameDay,
  kFreight,
};

template <>
struct EnumTraits<ShippingMethod> {
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"Express", "express"},
      {"Overnight", "overnight"},
      {"TwoDay", "two_day", "twoday"},
      {"Ground", "ground"},
      {"International", "international"},
      {"SameDay", "same_day", "sameday"},
      {"Freight", "freight"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::shipment::ShippingMethod",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ShipmentStatus {
  kPending,
  kProcessing,
  kReadyToShip,
  kShipped,
  kInTransit,
  kOutForDelivery,
  kDelivered,
  kFailed,
  kReturned,
  kCancelled,
  kOnHold,
};

template <>
struct EnumTraits<ShipmentStatus> {
  // ShipmentStatus is the longest of the three, with eleven rows. Cancelled also carries the one-l
  // "canceled" spelling.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Processing", "processing"},
      {"ReadyToShip", "ready_to_ship", "readytoship"},
      {"Shipped", "shipped"},
      {"InTransit", "in_transit", "intransit"},
      {"OutForDelivery", "out_for_delivery", "outfordelivery"},
      {"Delivered", "delivered"},
      {"Failed", "failed"},
      {"Returned", "returned"},
      {"Cancelled", "cancelled", "canceled"},
      {"OnHold", "on_hold", "onhold"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::shipment::ShipmentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
