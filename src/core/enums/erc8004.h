/*
 * Declares the two kinds of agent wallet proof, EIP-712 and ERC-1271, with their text forms. This
 * is the only trait in the document that uses the kExactCaseSensitive parser, and each of its
 * entries lists three strings.
 */
#pragma once

// Enumerations of the erc8004 model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class AgentWalletProofType {
  kEip712,
  kErc1271,
};

template <>
struct EnumTraits<AgentWalletProofType> {
  static constexpr EnumVariant kVariants[] = {
      {"Eip712", "eip_712", "eip712"},
      {"Erc1271", "erc_1271", "erc1271"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::erc8004::AgentWalletProofType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExactCaseSensitive,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
