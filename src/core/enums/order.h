/*
 * Declares order statuses, payment statuses and fulfillment statuses, each with an EnumTraits
 * table that uses the kFormatting writer and the kExact parser with no failure prefix. Multiword
 * entries carry a third spelling without underscores, and Cancelled adds canceled.
 */
#pragma once

// Enumerations of the order model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class OrderStatus {
  kPending,
  kConfirmed,
  kProcessing,
  kShipped,
  kDelivered,
  kCancelled,
  kRefunded,
};

template <>
struct EnumTraits<OrderStatus> {
  // Only Cancelled has a third string here, since every other order status is a single word.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Confirmed", "confirmed"},
      {"Processing", "processing"},
      {"Shipped", "shipped"},
      {"Delivered", "delivered"},
      {"Cancelled", "cancelled", "canceled"},
      {"Refunded", "refunded"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::order::OrderStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kPartiallyPaid is value 3, after kPaid at 2, and kFailed is last at 6.
enum class PaymentStatus {
  kPending,
  kAuthorized,
  kPaid,
  kPartiallyPaid,
  kRefunded,
  kPartiallyRefunded,
  kFailed,
};

template <>
struct EnumTraits<PaymentStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Authorized", "authorized"},
      {"Paid", "paid"},
      {"PartiallyPaid", "partially_paid", "partiallypaid"},
      {"Refunded", "refunded"},
      {"PartiallyRefunded", "partially_refunded", "partiallyrefunded"},
      {"Failed", "failed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::order::PaymentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// FulfillmentStatus and OrderStatus both declare kShipped and kDelivered, with values 3 and 4 in
// each. As enum classes they remain distinct types, so converting between them needs an explicit
// cast.
enum class FulfillmentStatus {
  kUnfulfilled,
  kPartiallyFulfilled,
  kFulfilled,
  kShipped,
  kDelivered,
};

template <>
struct EnumTraits<FulfillmentStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Unfulfilled", "unfulfilled"},
      {"PartiallyFulfilled", "partially_fulfilled", "partiallyfulfilled"},
      {"Fulfilled", "fulfilled"},
      {"Shipped", "shipped"},
      {"Delivered", "delivered"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::order::FulfillmentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
