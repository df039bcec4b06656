/*
 * Declares six cost accounting enumerations and the EnumTraits table for each. All six parse with
 * the exact parser, which folds ASCII case and trims nothing. The first four format with the
 * caller's options, while the adjustment type and status have no writer of their own. In every
 * table the variant order must follow enumerator order.
 */
#pragma once

// Enumerations of the cost accounting model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CostMethod {
  kAverage,
  kFifo,
  kLifo,
  kStandard,
  kSpecific,
};

template <>
struct EnumTraits<CostMethod> {
  // Average and Standard also parse from the short aliases "avg" and "std". "FIFO" parses to kFifo
  // because ASCII case is folded before comparing.
  static constexpr EnumVariant kVariants[] = {
      {"Average", "average", "avg"},
      {"Fifo", "fifo"},
      {"Lifo", "lifo"},
      {"Standard", "standard", "std"},
      {"Specific", "specific"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::CostMethod",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CostLayerSource {
  kPurchase,
  kProduction,
  kTransfer,
  kAdjustment,
  kOpeningBalance,
};

template <>
struct EnumTraits<CostLayerSource> {
  // OpeningBalance accepts "opening" as its only alias, in addition to its text "opening_balance".
  static constexpr EnumVariant kVariants[] = {
      {"Purchase", "purchase"},
      {"Production", "production"},
      {"Transfer", "transfer"},
      {"Adjustment", "adjustment"},
      {"OpeningBalance", "opening_balance", "opening"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::CostLayerSource",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CostTransactionType {
  kReceipt,
  kIssue,
  kAdjustment,
  kTransfer,
  kRevaluation,
};

template <>
struct EnumTraits<CostTransactionType> {
  // "adjustment", "transfer" and "revaluation" also appear in other cost tables. Each table is
  // searched on its own, so the same text yields a different enumerator for each type.
  static constexpr EnumVariant kVariants[] = {
      {"Receipt", "receipt"},
      {"Issue", "issue"},
      {"Adjustment", "adjustment"},
      {"Transfer", "transfer"},
      {"Revaluation", "revaluation"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::CostTransactionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class VarianceType {
  kPurchase,
  kMaterial,
  kLabor,
  kOverhead,
  kEfficiency,
  kVolume,
};

template <>
struct EnumTraits<VarianceType> {
  // VarianceType has no aliases, so each variant parses only from its own text, in any ASCII case.
  static constexpr EnumVariant kVariants[] = {
      {"Purchase", "purchase"},
      {"Material", "material"},
      {"Labor", "labor"},
      {"Overhead", "overhead"},
      {"Efficiency", "efficiency"},
      {"Volume", "volume"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::VarianceType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CostAdjustmentType {
  kStandardCostUpdate,
  kRevaluation,
  kWriteOff,
  kCorrection,
};

template <>
struct EnumTraits<CostAdjustmentType> {
  // WriteOff parses from "write_off" or "writeoff". "write-off" matches neither, since the exact
  // parser folds letters only and leaves punctuation as it is.
  static constexpr EnumVariant kVariants[] = {
      {"StandardCostUpdate", "standard_cost_update", "standardcostupdate"},
      {"Revaluation", "revaluation"},
      {"WriteOff", "write_off", "writeoff"},
      {"Correction", "correction"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::CostAdjustmentType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CostAdjustmentStatus {
  kPending,
  kApproved,
  kApplied,
  kRejected,
};

template <>
struct EnumTraits<CostAdjustmentStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Approved", "approved"},
      {"Applied", "applied"},
      {"Rejected", "rejected"},
  };
  // No failure_prefix is set here, and exact parsers would not use one anyway; a failed parse
  // reports the shared "Matching variant not found" text.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cost_accounting::CostAdjustmentStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
