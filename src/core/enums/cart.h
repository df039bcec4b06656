/*
 * Declares the cart enumerations with their EnumTraits tables; each one here has a formatting
 * writer and the exact parser. Variants follow enumerator order, because the generic code uses a
 * value's underlying number as its table index.
 */
#pragma once

// Enumerations of the cart model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class CartStatus {
  kActive,
  kReadyForPayment,
  kPaymentPending,
  kCompleted,
  kAbandoned,
  kCancelled,
  kExpired,
};

template <>
struct EnumTraits<CartStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"ReadyForPayment", "ready_for_payment", "readyforpayment"},
      {"PaymentPending", "payment_pending", "paymentpending"},
      {"Completed", "completed"},
      {"Abandoned", "abandoned"},
      {"Cancelled", "cancelled", "canceled"},
      {"Expired", "expired"},
  };
  // With a formatting writer, format_enum(CartStatus::kActive) with width 8 and right alignment
  // gives "  active": six characters plus two fill characters before them.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cart::CartStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class CartPaymentStatus {
  kNone,
  kMethodSelected,
  kAuthorized,
  kCaptured,
  kFailed,
  kRefunded,
};

template <>
struct EnumTraits<CartPaymentStatus> {
  // None is an ordinary variant with the text "none", not an absent value; parsing "none" yields
  // kNone.
  static constexpr EnumVariant kVariants[] = {
      {"None", "none"},
      {"MethodSelected", "method_selected", "methodselected"},
      {"Authorized", "authorized"},
      {"Captured", "captured"},
      {"Failed", "failed"},
      {"Refunded", "refunded"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cart::CartPaymentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class FulfillmentType {
  kShipping,
  kPickUp,
  kDigital,
};

template <>
struct EnumTraits<FulfillmentType> {
  // PickUp's text form keeps the hyphen as "pick-up", and its alias list adds "pickup" and
  // "pick_up". The exact parser folds ASCII case but does not trim, so " pickup" fails.
  static constexpr EnumVariant kVariants[] = {
      {"Shipping", "shipping"},
      {"PickUp", "pick-up", "pickup pick_up"},
      {"Digital", "digital"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::cart::FulfillmentType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
