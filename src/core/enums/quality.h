/*
 * Declares the quality model's enumerations for inspections, non-conformance reports, dispositions
 * and holds. Each has a text table whose row order must match its enumerators. NcrStatus
 * lower-cases input and carries a failure prefix; the rest parse exactly.
 */
#pragma once

// Enumerations of the quality model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

// kReturn is a scoped enumerator, so it does not clash with ReceiptType::kReturn or other types'
// enumerators.
enum class InspectionType {
  kIncoming,
  kReceiving,
  kInProcess,
  kFinal,
  kRandom,
  kReturn,
};

template <>
struct EnumTraits<InspectionType> {
  static constexpr EnumVariant kVariants[] = {
      {"Incoming", "incoming"},
      {"Receiving", "receiving"},
      {"InProcess", "in_process"},
      {"Final", "final"},
      {"Random", "random"},
      {"Return", "return"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::InspectionType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// Eight rows; the value 8 must name no enumerator.
enum class InspectionStatus {
  kPending,
  kScheduled,
  kInProgress,
  kPassed,
  kFailed,
  kPartialPass,
  kOnHold,
  kCancelled,
};

template <>
struct EnumTraits<InspectionStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Scheduled", "scheduled"},
      {"InProgress", "in_progress"},
      {"Passed", "passed"},
      {"Failed", "failed"},
      {"PartialPass", "partial_pass"},
      {"OnHold", "on_hold"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::InspectionStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// InspectionResult is separate from InspectionStatus, so "pass" and "passed" each parse only in
// their own table.
enum class InspectionResult {
  kPending,
  kPass,
  kFail,
  kConditionalPass,
};

template <>
struct EnumTraits<InspectionResult> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Pass", "pass"},
      {"Fail", "fail"},
      {"ConditionalPass", "conditional_pass"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::InspectionResult",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class NonConformanceSource {
  kInspection,
  kCustomerComplaint,
  kInternalAudit,
  kSupplierIssue,
  kProductionDefect,
  kShippingDamage,
};

template <>
struct EnumTraits<NonConformanceSource> {
  static constexpr EnumVariant kVariants[] = {
      {"Inspection", "inspection"},
      {"CustomerComplaint", "customer_complaint"},
      {"InternalAudit", "internal_audit"},
      {"SupplierIssue", "supplier_issue"},
      {"ProductionDefect", "production_defect"},
      {"ShippingDamage", "shipping_damage"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::NonConformanceSource",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kCritical is row 0, so a zero-valued Severity is "critical".
enum class Severity {
  kCritical,
  kMajor,
  kMinor,
  kObservation,
};

template <>
struct EnumTraits<Severity> {
  static constexpr EnumVariant kVariants[] = {
      {"Critical", "critical"},
      {"Major", "major"},
      {"Minor", "minor"},
      {"Observation", "observation"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::Severity",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class NcrStatus {
  kOpen,
  kUnderReview,
  kPendingDisposition,
  kCorrectiveAction,
  kPreventiveAction,
  kVerification,
  kClosed,
  kCancelled,
};

template <>
struct EnumTraits<NcrStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Open", "open"},
      {"UnderReview", "under_review"},
      {"PendingDisposition", "pending_disposition"},
      {"CorrectiveAction", "corrective_action"},
      {"PreventiveAction", "preventive_action"},
      {"Verification", "verification"},
      {"Closed", "closed"},
      {"Cancelled", "cancelled"},
  };
  // Lower-casing parsers require lowercase texts and a failure_prefix; "Unknown NCR status: "
  // fulfils the latter.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::NcrStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown NCR status: ",
      .variants = kVariants,
  };
};

enum class Disposition {
  kUseAsIs,
  kRework,
  kRepair,
  kScrap,
  kReturnToVendor,
  kDowngrade,
  kSortAndScreen,
};

template <>
struct EnumTraits<Disposition> {
  // Multi-word texts such as "use_as_is" have no underscore-free alias, so the exact parser takes
  // only the listed spelling.
  static constexpr EnumVariant kVariants[] = {
      {"UseAsIs", "use_as_is"},
      {"Rework", "rework"},
      {"Repair", "repair"},
      {"Scrap", "scrap"},
      {"ReturnToVendor", "return_to_vendor"},
      {"Downgrade", "downgrade"},
      {"SortAndScreen", "sort_and_screen"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::Disposition",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class HoldType {
  kQualityInspection,
  kCustomerReturn,
  kRecall,
  kDamaged,
  kExpired,
  kQuarantine,
  kRegulatoryHold,
  kInvestigationHold,
};

template <>
struct EnumTraits<HoldType> {
  // "expired" appears here and in CouponStatus and PromotionStatus; duplicates are only checked
  // within one table.
  static constexpr EnumVariant kVariants[] = {
      {"QualityInspection", "quality_inspection"},
      {"CustomerReturn", "customer_return"},
      {"Recall", "recall"},
      {"Damaged", "damaged"},
      {"Expired", "expired"},
      {"Quarantine", "quarantine"},
      {"RegulatoryHold", "regulatory_hold"},
      {"InvestigationHold", "investigation_hold"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::quality::HoldType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
