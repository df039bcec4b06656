/*
 * Declares the warranty and claim enumerations. An EnumTraits specialization for each one supplies
 * a table of variant names and text forms, plus an EnumInfo that binds that table to a type path,
 * a writer and a parser.
 */
#pragma once

// Enumerations of the warranty model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class WarrantyStatus {
  kActive,
  kExpired,
  kVoided,
  kTransferred,
};

template <>
struct EnumTraits<WarrantyStatus> {
  // There is one entry per enumerator, in declaration order. The first positional value fills name
  // and the second fills text.
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Expired", "expired"},
      {"Voided", "voided"},
      {"Transferred", "transferred"},
  };
  // All four EnumInfo blocks in this file use the same writer and parser settings and set no
  // failure_prefix. Only type_path and variants differ between them.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warranty::WarrantyStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class WarrantyType {
  kStandard,
  kExtended,
  kLimited,
  kLifetime,
  kAccidentalDamage,
  kComprehensive,
};

template <>
struct EnumTraits<WarrantyType> {
  static constexpr EnumVariant kVariants[] = {
      {"Standard", "standard"},
      {"Extended", "extended"},
      {"Limited", "limited"},
      {"Lifetime", "lifetime"},
      {"AccidentalDamage", "accidental_damage"},
      {"Comprehensive", "comprehensive"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warranty::WarrantyType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ClaimStatus {
  kSubmitted,
  kUnderReview,
  kInfoRequested,
  kApproved,
  kDenied,
  kInProgress,
  kCompleted,
  kCancelled,
};

template <>
struct EnumTraits<ClaimStatus> {
  // Cancelled is the only entry in this file with a third positional value, which fills the
  // aliases field after name and text.
  static constexpr EnumVariant kVariants[] = {
      {"Submitted", "submitted"},
      {"UnderReview", "under_review"},
      {"InfoRequested", "info_requested"},
      {"Approved", "approved"},
      {"Denied", "denied"},
      {"InProgress", "in_progress"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warranty::ClaimStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// ClaimResolution and ClaimStatus each have their own kDenied enumerator, and both carry the text
// "denied" within their own enum.
enum class ClaimResolution {
  kNone,
  kRepair,
  kReplacement,
  kRefund,
  kStoreCredit,
  kDenied,
};

template <>
struct EnumTraits<ClaimResolution> {
  static constexpr EnumVariant kVariants[] = {
      {"None", "none"},
      {"Repair", "repair"},
      {"Replacement", "replacement"},
      {"Refund", "refund"},
      {"StoreCredit", "store_credit"},
      {"Denied", "denied"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::warranty::ClaimResolution",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
