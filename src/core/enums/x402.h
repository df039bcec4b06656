/*
 * Declares the x402 network, asset, intent-status, signature-scheme and credit-direction
 * enumerations. Each is paired with an EnumTraits table of name, text and optional alias and JSON
 * forms, and with an EnumInfo that picks its writer and parser. The tables differ in which of
 * those forms they fill and in their writer and parser modes.
 */
#pragma once

// Enumerations of the x402 model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class X402Network {
  kVelChain,
  kVelChainTestnet,
  kBase,
  kArc,
  kArcTestnet,
  kBaseSepolia,
  kEthereum,
  kEthereumSepolia,
  kArbitrum,
  kOptimism,
};

template <>
struct EnumTraits<X402Network> {
  // Positional entries fill name, text and aliases in that order. ArcTestnet uses designated
  // fields because it also sets json; its text uses a hyphen, while its alias and json use an
  // underscore.
  static constexpr EnumVariant kVariants[] = {
      {"VelChain", "vel_chain", "vyl vyc"},
      {"VelChainTestnet", "vel_chain_testnet", "vyl_testnet"},
      {"Base", "base"},
      {"Arc", "arc"},
      {.name = "ArcTestnet",
       .text = "arc-testnet",
       .aliases = "arc_testnet",
       .json = "arc_testnet"},
      {"BaseSepolia", "base_sepolia"},
      {"Ethereum", "ethereum", "eth mainnet"},
      {"EthereumSepolia", "ethereum_sepolia", "sepolia"},
      {"Arbitrum", "arbitrum", "arb"},
      {"Optimism", "optimism", "op"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::x402::X402Network",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class X402Asset {
  kUsdc,
  kUsdt,
  kVtUsd,
  kWvtUsd,
  kDai,
  kEth,
};

template <>
struct EnumTraits<X402Asset> {
  // Every asset sets a json form separate from its text: text forms are upper case and json forms
  // are lower case. For Usdt and Eth the text is spelled differently from the json, and their
  // alias repeats the json spelling. VtUsd and WvtUsd alone add a json_alias, spelled with an
  // underscore.
  static constexpr EnumVariant kVariants[] = {
      {.name = "Usdc", .text = "USDC", .json = "usdc"},
      {.name = "Usdt", .text = "TETHER", .aliases = "usdt", .json = "usdt"},
      {.name = "VtUsd",
       .text = "VT_USD",
       .aliases = "vtusd",
       .json = "vtusd",
       .json_alias = "vt_usd"},
      {.name = "WvtUsd",
       .text = "WVT_USD",
       .aliases = "wvtusd",
       .json = "wvtusd",
       .json_alias = "wvt_usd"},
      {.name = "Dai", .text = "DAI", .json = "dai"},
      {.name = "Eth", .text = "ETHER", .aliases = "eth", .json = "eth"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::x402::X402Asset",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class X402IntentStatus {
  kCreated,
  kSigned,
  kSequenced,
  kBatched,
  kSettled,
  kExpired,
  kFailed,
  kCancelled,
};

template <>
struct EnumTraits<X402IntentStatus> {
  // Cancelled carries the same alias as ClaimStatus::kCancelled.
  static constexpr EnumVariant kVariants[] = {
      {"Created", "created"},
      {"Signed", "signed"},
      {"Sequenced", "sequenced"},
      {"Batched", "batched"},
      {"Settled", "settled"},
      {"Expired", "expired"},
      {"Failed", "failed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  // This is the only EnumInfo in this file that selects EnumParser::kLowerCasing and sets
  // failure_prefix. The others use kExact or kNone and leave failure_prefix unset.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::x402::X402IntentStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kLowerCasing,
      .failure_prefix = "Unknown x402 intent status: ",
      .variants = kVariants,
  };
};

enum class SignatureScheme {
  kEd25519,
  kMlDsa65,
  kEd25519MlDsa65,
};

template <>
struct EnumTraits<SignatureScheme> {
  static constexpr EnumVariant kVariants[] = {
      {"Ed25519", "ed25519"},
      {"MlDsa65", "ml_dsa65"},
      {"Ed25519MlDsa65", "ed25519_ml_dsa65"},
  };
  // parser is kNone here, the only EnumInfo in this file with that setting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::x402::SignatureScheme",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kNone,
      .variants = kVariants,
  };
};

enum class X402CreditDirection {
  kCredit,
  kDebit,
};

template <>
struct EnumTraits<X402CreditDirection> {
  static constexpr EnumVariant kVariants[] = {
      {"Credit", "credit", "cr"},
      {"Debit", "debit", "dr"},
  };
  // writer is kNone here, while every other EnumInfo in this file uses kFormatting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::x402::X402CreditDirection",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
