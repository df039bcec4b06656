/*
 * Declares the customer status and address type enumerations with their EnumTraits tables. Both
 * use the exact parser, and only the status has a formatting writer.
 */
#pragma once

// Enumerations of the customer model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CustomerStatus {
  kActive,
  kInactive,
  kSuspended,
  kDeleted,
};

template <>
struct EnumTraits<CustomerStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Inactive", "inactive"},
      {"Suspended", "suspended"},
      {"Deleted", "deleted"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::customer::CustomerStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class AddressType {
  kShipping,
  kBilling,
  kBoth,
};

template <>
struct EnumTraits<AddressType> {
  // Address types have no aliases: "BILLING" parses through case folding, while "bill" fails with
  // "Matching variant not found".
  static constexpr EnumVariant kVariants[] = {
      {"Shipping", "shipping"},
      {"Billing", "billing"},
      {"Both", "both"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::customer::AddressType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
