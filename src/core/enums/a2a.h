/*
 * Declares the three enumerations of the a2a model with their EnumTraits. Each kVariants row pairs
 * a PascalCase name with a snake_case text, listed in enumerator order, and kInfo records the
 * model type path and the writer and parser kinds. The two status enumerations take the formatting
 * writer and no parser.
 */
#pragma once

// Enumerations of the a2a model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class A2AQuoteStatus {
  kPending,
  kQuoted,
  kAccepted,
  kRejected,
  kExpired,
  kPurchased,
};

template <>
struct EnumTraits<A2AQuoteStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Quoted", "quoted"},
      {"Accepted", "accepted"},
      {"Rejected", "rejected"},
      {"Expired", "expired"},
      {"Purchased", "purchased"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::a2a::A2AQuoteStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

enum class A2APurchaseStatus {
  kInitiated,
  kPaymentPending,
  kPaid,
  kFulfilling,
  kShipped,
  kDelivered,
  kCompleted,
  kCancelled,
  kDisputed,
};

template <>
struct EnumTraits<A2APurchaseStatus> {
  // Multi-word names become underscored text: PaymentPending is "payment_pending".
  static constexpr EnumVariant kVariants[] = {
      {"Initiated", "initiated"},
      {"PaymentPending", "payment_pending"},
      {"Paid", "paid"},
      {"Fulfilling", "fulfilling"},
      {"Shipped", "shipped"},
      {"Delivered", "delivered"},
      {"Completed", "completed"},
      {"Cancelled", "cancelled"},
      {"Disputed", "disputed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::a2a::A2APurchaseStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

// Unlike the two statuses above, this type has kNone for both writer and parser.
enum class QuoteAvailability {
  kInStock,
  kLimitedStock,
  kBackorder,
  kOutOfStock,
  kDiscontinued,
  kPreOrder,
};

template <>
struct EnumTraits<QuoteAvailability> {
  static constexpr EnumVariant kVariants[] = {
      {"InStock", "in_stock"},
      {"LimitedStock", "limited_stock"},
      {"Backorder", "backorder"},
      {"OutOfStock", "out_of_stock"},
      {"Discontinued", "discontinued"},
      {"PreOrder", "pre_order"},
  };
  // Both kinds are kNone, the only such pairing in this header.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::a2a::QuoteAvailability",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
