/*
 * Declares lot statuses, lot transaction types and certificate types, each with an EnumTraits
 * table. Lot statuses parse with kLowerCasing, use the kFormatting writer and set a
 * failure_prefix. The other two enums use the kNone writer and the kExact parser with no prefix.
 */
#pragma once

// Enumerations of the lot model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class LotStatus {
  kActive,
  kQuarantine,
  kExpired,
  kConsumed,
  kOnHold,
  kRecalled,
  kScrapped,
};

template <>
struct EnumTraits<LotStatus> {
  // OnHold lists only on_hold, without the onhold spelling that WorkOrderStatus's OnHold has.
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Quarantine", "quarantine"},
      {"Expired", "expired"},
      {"Consumed", "consumed"},
      {"OnHold", "on_hold"},
      {"Recalled", "recalled"},
      {"Scrapped", "scrapped"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::lot::LotStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown lot status: ",
      .variants = kVariants,
  };
};

enum class LotTransactionType {
  kReceived,
  kConsumed,
  kAdjusted,
  kReserved,
  kReleased,
  kQuarantined,
  kQuarantineReleased,
  kTransferred,
  kScrapped,
  kReturned,
  kSplit,
  kMerged,
};

template <>
struct EnumTraits<LotTransactionType> {
  // There are twelve entries in enumerator order; kQuarantineReleased, at value 6, follows
  // kQuarantined at 5.
  static constexpr EnumVariant kVariants[] = {
      {"Received", "received"},
      {"Consumed", "consumed"},
      {"Adjusted", "adjusted"},
      {"Reserved", "reserved"},
      {"Released", "released"},
      {"Quarantined", "quarantined"},
      {"QuarantineReleased", "quarantine_released"},
      {"Transferred", "transferred"},
      {"Scrapped", "scrapped"},
      {"Returned", "returned"},
      {"Split", "split"},
      {"Merged", "merged"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::lot::LotTransactionType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// Abbreviated kinds such as kCoa keep a single capital in the PascalCase name and are all
// lowercase in the snake_case one, as with Msds and msds.
enum class CertificateType {
  kCoa,
  kCoc,
  kMsds,
  kSds,
  kTestReport,
  kInspectionReport,
  kCountryOfOrigin,
  // kOther is value 7, the last of eight.
  kOther,
};

template <>
struct EnumTraits<CertificateType> {
  static constexpr EnumVariant kVariants[] = {
      {"Coa", "coa"},
      {"Coc", "coc"},
      {"Msds", "msds"},
      {"Sds", "sds"},
      {"TestReport", "test_report"},
      {"InspectionReport", "inspection_report"},
      {"CountryOfOrigin", "country_of_origin"},
      {"Other", "other"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::lot::CertificateType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
