/*
 * Declares the returns model's status, reason and item condition enumerations. Each one gets an
 * EnumTraits specialization holding a table of its text forms and an EnumInfo that points at that
 * table. All three use the formatting writer and the exact parser, and none sets a failure prefix.
 */
#pragma once

// Enumerations of the returns model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ReturnStatus {
  kRequested,
  kApproved,
  kRejected,
  kInTransit,
  kReceived,
  kInspecting,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<ReturnStatus> {
  // One row per enumerator, in declaration order. Each row gives the bare name and the snake_case
  // text, and some rows add a third text: the words run together ("intransit") or the one-l
  // spelling "canceled".
  static constexpr EnumVariant kVariants[] = {
      {"Requested", "requested"},
      {"Approved", "approved"},
      {"Rejected", "rejected"},
      {"InTransit", "in_transit", "intransit"},
      {"Received", "received"},
      {"Inspecting", "inspecting"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // The type path ends in the enum's own name, and variants refers to the table just above, so the
  // record and its texts cannot drift apart.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::returns::ReturnStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ReturnReason {
  kDefective,
  kWrongItem,
  kNotAsDescribed,
  kChangedMind,
  kBetterPriceFound,
  kNoLongerNeeded,
  kDamaged,
  kOther,
};

template <>
struct EnumTraits<ReturnReason> {
  static constexpr EnumVariant kVariants[] = {
      {"Defective", "defective"},
      {"WrongItem", "wrong_item", "wrongitem"},
      {"NotAsDescribed", "not_as_described", "notasdescribed"},
      {"ChangedMind", "changed_mind", "changedmind"},
      {"BetterPriceFound", "better_price_found", "betterpricefound"},
      {"NoLongerNeeded", "no_longer_needed", "nolongerneeded"},
      {"Damaged", "damaged"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::returns::ReturnReason",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// The texts "damaged" and "defective" also appear in ReturnReason, but they sit in separate tables
// under separate type paths.
enum class ItemCondition {
  kNew,
  kOpened,
  kUsed,
  kDamaged,
  kDefective,
};

template <>
struct EnumTraits<ItemCondition> {
  static constexpr EnumVariant kVariants[] = {
      {"New", "new"},
      {"Opened", "opened"},
      {"Used", "used"},
      {"Damaged", "damaged"},
      {"Defective", "defective"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::returns::ItemCondition",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
