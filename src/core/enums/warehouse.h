/*
 * Declares the warehouse model's warehouse type, location type and movement type enumerations,
 * each with an EnumTraits table and an EnumInfo. The first two use the formatting writer and exact
 * parser. MovementType differs, using the appending writer, the lower-casing parser and a failure
 * prefix.
 */
#pragma once

// Enumerations of the warehouse model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class WarehouseType {
  kDistribution,
  kManufacturing,
  kRetail,
  kThirdParty,
  kConsignment,
  kReturns,
};

template <>
struct EnumTraits<WarehouseType> {
  // ThirdParty is the only warehouse type with a run-together spelling, "thirdparty".
  static constexpr EnumVariant kVariants[] = {
      {"Distribution", "distribution"},
      {"Manufacturing", "manufacturing"},
      {"Retail", "retail"},
      {"ThirdParty", "third_party", "thirdparty"},
      {"Consignment", "consignment"},
      {"Returns", "returns"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warehouse::WarehouseType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class LocationType {
  kBulk,
  kPick,
  kStaging,
  kReceiving,
  kShipping,
  kQuarantine,
  kReturns,
  kProduction,
  kPacking,
  kCrossDock,
};

template <>
struct EnumTraits<LocationType> {
  // Ten location kinds, of which only CrossDock has a second spelling, "crossdock". Returns shares
  // its text "returns" with WarehouseType's Returns, but in a separate table.
  static constexpr EnumVariant kVariants[] = {
      {"Bulk", "bulk"},
      {"Pick", "pick"},
      {"Staging", "staging"},
      {"Receiving", "receiving"},
      {"Shipping", "shipping"},
      {"Quarantine", "quarantine"},
      {"Returns", "returns"},
      {"Production", "production"},
      {"Packing", "packing"},
      {"CrossDock", "cross_dock", "crossdock"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warehouse::LocationType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class MovementType {
  kReceipt,
  kTransfer,
  kPick,
  kAdjustment,
  kShipment,
  kReturn,
  kCycleCount,
};

template <>
struct EnumTraits<MovementType> {
  static constexpr EnumVariant kVariants[] = {
      {"Receipt", "receipt"},
      {"Transfer", "transfer"},
      {"Pick", "pick"},
      {"Adjustment", "adjustment"},
      {"Shipment", "shipment"},
      {"Return", "return"},
      {"CycleCount", "cycle_count"},
  };
  // This prefix begins "Invalid", where the other four failure prefixes in these files begin
  // "Unknown".
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warehouse::MovementType",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Invalid movement type: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
