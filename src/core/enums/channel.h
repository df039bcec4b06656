/*
 * Declares the channel type and status enumerations with their EnumTraits tables. Both use the
 * exact parser and have no writer of their own, and both list their variants in enumerator order.
 */
#pragma once

// Enumerations of the channel model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class ChannelType {
  kSalesChannel,
  kFulfillmentChannel,
  kEndToEndChannel,
};

template <>
struct EnumTraits<ChannelType> {
  // Channel types have no aliases, so only the underscored texts parse in any ASCII case;
  // "saleschannel" is rejected.
  static constexpr EnumVariant kVariants[] = {
      {"SalesChannel", "sales_channel"},
      {"FulfillmentChannel", "fulfillment_channel"},
      {"EndToEndChannel", "end_to_end_channel"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::channel::ChannelType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class ChannelStatus {
  kActive,
  kPaused,
  kDeleted,
};

template <>
struct EnumTraits<ChannelStatus> {
  static constexpr EnumVariant kVariants[] = {
      {"Active", "active"},
      {"Paused", "paused"},
      {"Deleted", "deleted"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::channel::ChannelStatus",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
