/*
 * Declares the A2A skill and trust level enumerations with EnumTraits. A2ASkill rows use
 * designated initializers and give each skill a dotted .text and a separate .json spelling.
 * TrustLevel rows are positional, most with a third string.
 */
#pragma once

// Enumerations of the agent card model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class A2ASkill {
  kSell,
  kBuy,
  kQuote,
  kRequestQuote,
  kFulfill,
  kShip,
  kDigitalDeliver,
  kProcessReturn,
  kRefund,
  kSupport,
};

template <>
struct EnumTraits<A2ASkill> {
  // .text adds "commerce." to the snake_case verb and .json keeps the bare verb: RequestQuote has
  // .text "commerce.request_quote" and .json "request_quote".
  static constexpr EnumVariant kVariants[] = {
      {.name = "Sell", .text = "commerce.sell", .json = "sell"},
      {.name = "Buy", .text = "commerce.buy", .json = "buy"},
      {.name = "Quote", .text = "commerce.quote", .json = "quote"},
      {.name = "RequestQuote", .text = "commerce.request_quote", .json = "request_quote"},
      {.name = "Fulfill", .text = "commerce.fulfill", .json = "fulfill"},
      {.name = "Ship", .text = "commerce.ship", .json = "ship"},
      {.name = "DigitalDeliver", .text = "commerce.digital_deliver", .json = "digital_deliver"},
      {.name = "ProcessReturn", .text = "commerce.process_return", .json = "process_return"},
      {.name = "Refund", .text = "commerce.refund", .json = "refund"},
      {.name = "Support", .text = "commerce.support", .json = "support"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::agent_card::A2ASkill",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

enum class TrustLevel {
  kSandbox,
  kStandard,
  kVerified,
  kEnterprise,
};

template <>
struct EnumTraits<TrustLevel> {
  // Verified alone has no third string; the others add "test", "default" or "business".
  static constexpr EnumVariant kVariants[] = {
      {"Sandbox", "sandbox", "test"},
      {"Standard", "standard", "default"},
      {"Verified", "verified"},
      {"Enterprise", "enterprise", "business"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::agent_card::TrustLevel",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
