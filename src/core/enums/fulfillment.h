/*
 * Declares the status enumerations for waves, picks, packs and shipments, plus package types, each
 * with an EnumTraits table. The four status traits parse with kTrimming and each sets a
 * failure_prefix naming its own type. Their multiword and cancelled entries list a third spelling,
 * such as inprogress or canceled. Wave, pick and pack statuses use the kFormatting writer, while
 * ship status uses kAppend. PackageType alone uses kExact, sets no prefix and gives single
 * spellings.
 */
#pragma once

// Enumerations of the fulfillment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class WaveStatus {
  kDraft,
  kReleased,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<WaveStatus> {
  // InProgress and Cancelled each carry a third string: the name without its underscore, and the
  // single-l spelling. The other entries have two strings.
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Released", "released"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // The failure_prefix names the type it belongs to, so the four status traits here each carry
  // different prefix text.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fulfillment::WaveStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown wave status: ",
      .variants = kVariants,
  };
};

enum class PickStatus {
  kPending,
  kAssigned,
  kInProgress,
  kCompleted,
  kShort,
  kCancelled,
};

template <>
struct EnumTraits<PickStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Assigned", "assigned"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"Short", "short"},
      {"Cancelled", "cancelled", "canceled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fulfillment::PickStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown pick status: ",
      .variants = kVariants,
  };
};

enum class PackStatus {
  kPending,
  kAssigned,
  // kReadyToPack sits between kAssigned and kInProgress, so it is 2 and kInProgress is 3. In
  // PickStatus, by contrast, kInProgress is 2.
  kReadyToPack,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<PackStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Assigned", "assigned"},
      {"ReadyToPack", "ready_to_pack", "readytopack"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fulfillment::PackStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown pack status: ",
      .variants = kVariants,
  };
};

enum class ShipStatus {
  kPending,
  kReadyToShip,
  kLabelPrinted,
  kShipped,
  kCancelled,
};

template <>
struct EnumTraits<ShipStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"ReadyToShip", "ready_to_ship", "readytoship"},
      {"LabelPrinted", "label_printed", "labelprinted"},
      {"Shipped", "shipped"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // ShipStatus is the only trait in this file with the kAppend writer; the other three status
  // traits use kFormatting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fulfillment::ShipStatus",
      .writer = EnumWriter::kAppend,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown ship status: ",
      .variants = kVariants,
  };
};

enum class PackageType {
  kBox,
  kEnvelope,
  kTube,
  kPallet,
  kCustom,
};

template <>
struct EnumTraits<PackageType> {
  static constexpr EnumVariant kVariants[] = {
      {"Box", "box"},
      {"Envelope", "envelope"},
      {"Tube", "tube"},
      {"Pallet", "pallet"},
      {"Custom", "custom"},
  };
  // Package types keep to the two-string form, use the kNone writer and parse with kExact with no
  // failure prefix, unlike every status trait above.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fulfillment::PackageType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
