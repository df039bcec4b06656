/*
 * Declares the serial model's unit status and event type enumerations, each with an EnumTraits
 * table of texts and an EnumInfo. The two lists share many words (Reserved, Shipped, Sold,
 * Returned, Quarantined, Scrapped, Recalled, Lost, Transferred), but each keeps its own table
 * under its own type path.
 */
#pragma once

// Enumerations of the serial model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class SerialStatus {
  kInProduction,
  kAvailable,
  kReserved,
  kShipped,
  kSold,
  kReturned,
  kInService,
  kInWarranty,
  kQuarantined,
  kScrapped,
  kRecalled,
  kLost,
  kTransferred,
};

template <>
struct EnumTraits<SerialStatus> {
  // Thirteen rows, one per enumerator in declaration order. Multi-word names get only their
  // snake_case text, with no run-together spelling.
  static constexpr EnumVariant kVariants[] = {
      {"InProduction", "in_production"},
      {"Available", "available"},
      {"Reserved", "reserved"},
      {"Shipped", "shipped"},
      {"Sold", "sold"},
      {"Returned", "returned"},
      {"InService", "in_service"},
      {"InWarranty", "in_warranty"},
      {"Quarantined", "quarantined"},
      {"Scrapped", "scrapped"},
      {"Recalled", "recalled"},
      {"Lost", "lost"},
      {"Transferred", "transferred"},
  };
  // Unlike the event table below, this one uses the lower-casing parser and carries a failure
  // prefix. It is the only table in this file with a prefix.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::serial::SerialStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown serial status: ",
      .variants = kVariants,
  };
};

enum class SerialEventType {
  kCreated,
  kReceived,
  kLocationChanged,
  kReserved,
  kReleased,
  kPicked,
  kPacked,
  kShipped,
  kDelivered,
  kSold,
  kActivated,
  kReturned,
  kRepaired,
  kServiced,
  kWarrantyClaimed,
  kQuarantined,
  kQuarantineReleased,
  kScrapped,
  kRecalled,
  kLost,
  kFound,
  kTransferred,
  kStatusChanged,
  kAttributeUpdated,
};

template <>
struct EnumTraits<SerialEventType> {
  // Twenty-four rows matching the enumerators in order; for example, QuarantineReleased becomes
  // "quarantine_released".
  static constexpr EnumVariant kVariants[] = {
      {"Created", "created"},
      {"Received", "received"},
      {"LocationChanged", "location_changed"},
      {"Reserved", "reserved"},
      {"Released", "released"},
      {"Picked", "picked"},
      {"Packed", "packed"},
      {"Shipped", "shipped"},
      {"Delivered", "delivered"},
      {"Sold", "sold"},
      {"Activated", "activated"},
      {"Returned", "returned"},
      {"Repaired", "repaired"},
      {"Serviced", "serviced"},
      {"WarrantyClaimed", "warranty_claimed"},
      {"Quarantined", "quarantined"},
      {"QuarantineReleased", "quarantine_released"},
      {"Scrapped", "scrapped"},
      {"Recalled", "recalled"},
      {"Lost", "lost"},
      {"Found", "found"},
      {"Transferred", "transferred"},
      {"StatusChanged", "status_changed"},
      {"AttributeUpdated", "attribute_updated"},
  };
  // Event types keep the exact parser, so they take neither SerialStatus's lower-casing parser nor
  // its failure prefix.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::serial::SerialEventType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
