/*
 * Declares fixed asset categories, fixed asset statuses and depreciation entry statuses. Each enum
 * has an EnumTraits specialization that lists a PascalCase name and a snake_case string for every
 * enumerator, in declaration order. All three traits use the kFormatting writer and the kExact
 * parser, and none sets a failure prefix.
 */
#pragma once

// Enumerations of the fixed asset model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class FixedAssetCategory {
  kLand,
  kBuilding,
  kMachinery,
  kEquipment,
  kVehicle,
  kFurnitureAndFixtures,
  kComputerHardware,
  kSoftware,
  kLeaseholdImprovement,
  kOther,
};

template <>
struct EnumTraits<FixedAssetCategory> {
  // There are ten entries, one for each enumerator above and in the same order. An enumerator
  // added to the enum needs its entry at the matching position, as every table in these headers
  // keeps that order.
  static constexpr EnumVariant kVariants[] = {
      {"Land", "land"},
      {"Building", "building"},
      {"Machinery", "machinery"},
      {"Equipment", "equipment"},
      {"Vehicle", "vehicle"},
      {"FurnitureAndFixtures", "furniture_and_fixtures"},
      {"ComputerHardware", "computer_hardware"},
      {"Software", "software"},
      {"LeaseholdImprovement", "leasehold_improvement"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fixed_asset::FixedAssetCategory",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class FixedAssetStatus {
  kDraft,
  kInService,
  kFullyDepreciated,
  kDisposed,
  // Enumerators take implicit values starting at 0, so kWrittenOff is 4. Inserting a new status
  // before it would shift it to 5.
  kWrittenOff,
};

template <>
struct EnumTraits<FixedAssetStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"InService", "in_service"},
      {"FullyDepreciated", "fully_depreciated"},
      {"Disposed", "disposed"},
      {"WrittenOff", "written_off"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fixed_asset::FixedAssetStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class DepreciationEntryStatus {
  kScheduled,
  kPosted,
};

template <>
struct EnumTraits<DepreciationEntryStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Scheduled", "scheduled"},
      {"Posted", "posted"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fixed_asset::DepreciationEntryStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
