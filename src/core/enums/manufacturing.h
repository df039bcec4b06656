/*
 * Declares Bom statuses, work order statuses, work order priorities and task statuses, each with
 * an EnumTraits table parsed with kExact and no failure prefix. Task status uses the kNone writer,
 * while the other three use kFormatting.
 */
#pragma once

// Enumerations of the manufacturing model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class BomStatus {
  kDraft,
  kActive,
  kObsolete,
};

template <>
struct EnumTraits<BomStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Draft", "draft"},
      {"Active", "active"},
      {"Obsolete", "obsolete"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::manufacturing::BomStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class WorkOrderStatus {
  kPlanned,
  kInProgress,
  kCompleted,
  kPartiallyCompleted,
  kCancelled,
  kOnHold,
};

template <>
struct EnumTraits<WorkOrderStatus> {
  // Every multiword entry carries a third spelling without its underscore, and Cancelled adds
  // canceled. Single-word entries have two strings.
  static constexpr EnumVariant kVariants[] = {
      {"Planned", "planned"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"PartiallyCompleted", "partially_completed", "partiallycompleted"},
      {"Cancelled", "cancelled", "canceled"},
      {"OnHold", "on_hold", "onhold"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::manufacturing::WorkOrderStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// Priorities are declared lowest first, so kLow is 0 and kUrgent is 3, and comparing their
// integers orders them by rank. Reordering the enumerators would change that ordering.
enum class WorkOrderPriority {
  kLow,
  kNormal,
  kHigh,
  kUrgent,
};

template <>
struct EnumTraits<WorkOrderPriority> {
  static constexpr EnumVariant kVariants[] = {
      {"Low", "low"},
      {"Normal", "normal"},
      {"High", "high"},
      {"Urgent", "urgent"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::manufacturing::WorkOrderPriority",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class TaskStatus {
  kPending,
  kInProgress,
  kCompleted,
  kSkipped,
  kCancelled,
};

template <>
struct EnumTraits<TaskStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"InProgress", "in_progress", "inprogress"},
      {"Completed", "completed"},
      {"Skipped", "skipped"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // TaskStatus shares WorkOrderStatus's spellings for its shared states but uses the kNone writer
  // instead of kFormatting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::manufacturing::TaskStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
