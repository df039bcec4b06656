/*
 * Declares the payment obligation status and its text table, checked like every registered table.
 */
#pragma once

// Enumerations of the payment obligation model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class PaymentObligationStatus {
  kPending,
  kScheduled,
  kPartiallyPaid,
  kPaid,
  kCancelled,
};

template <>
struct EnumTraits<PaymentObligationStatus> {
  // Unlike several payment tables, there is no "canceled" alias here, so the exact parser rejects
  // that spelling.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Scheduled", "scheduled"},
      {"PartiallyPaid", "partially_paid"},
      {"Paid", "paid"},
      {"Cancelled", "cancelled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment_obligation::PaymentObligationStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
