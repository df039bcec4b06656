/*
 * Declares the payment enumerations, from payment methods and card brands through refund and
 * transaction statuses to chains and stablecoins. Each is paired with an EnumTraits table that
 * gives every enumerator, in declaration order, a CamelCase name, a snake_case text form and
 * optional space-separated aliases. When a type is listed in AllDomainEnums, the registry checks
 * its table during the build. An enumerator added, removed or reordered without the same change to
 * the table then stops compilation. Every table here parses exactly and carries no failure prefix.
 */
#pragma once

// Enumerations of the payment model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

// Enumerator order must follow the table's row order. With thirteen rows,
// static_cast<PaymentMethodType>(13), one past kOther, must name no enumerator.
enum class PaymentMethodType {
  kCreditCard,
  kDebitCard,
  kBankTransfer,
  kPaypal,
  kApplePay,
  kGooglePay,
  kCryptocurrency,
  kStablecoin,
  kStoreCredit,
  kGiftCard,
  kCashOnDelivery,
  kInvoice,
  kOther,
};

template <>
struct EnumTraits<PaymentMethodType> {
  // The third string holds the aliases, separated by single spaces. For example, "vtusd usdc usdt"
  // gives Stablecoin three extra inputs besides "stablecoin". Under an exact parser, no text or
  // alias may equal another in this table, even when case is ignored.
  static constexpr EnumVariant kVariants[] = {
      {"CreditCard", "credit_card"},
      {"DebitCard", "debit_card"},
      {"BankTransfer", "bank_transfer", "ach"},
      {"Paypal", "paypal"},
      {"ApplePay", "apple_pay"},
      {"GooglePay", "google_pay"},
      {"Cryptocurrency", "cryptocurrency", "crypto"},
      {"Stablecoin", "stablecoin", "vtusd usdc usdt"},
      {"StoreCredit", "store_credit"},
      {"GiftCard", "gift_card"},
      {"CashOnDelivery", "cash_on_delivery", "cod"},
      {"Invoice", "invoice"},
      {"Other", "other"},
  };
  // The type_path must start with "veltrane_core::models::". Switching to a trimming or
  // case-changing parser would require a failure_prefix, and every text and alias would have to be
  // in that parser's case.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::PaymentMethodType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

// kUnknown is the first row, so it takes value 0. Eight rows means the value 8 must name no
// enumerator.
enum class CardBrand {
  kUnknown,
  kVisa,
  kMastercard,
  kAmericanExpress,
  kDiscover,
  kDinersClub,
  kJcb,
  kUnionPay,
};

template <>
struct EnumTraits<CardBrand> {
  // Short forms such as "amex", "diners" and "unionpay" are extra exact-match inputs. The text
  // form stays the underscored one.
  static constexpr EnumVariant kVariants[] = {
      {"Unknown", "unknown"},
      {"Visa", "visa"},
      {"Mastercard", "mastercard"},
      {"AmericanExpress", "american_express", "amex"},
      {"Discover", "discover"},
      {"DinersClub", "diners_club", "diners"},
      {"Jcb", "jcb"},
      {"UnionPay", "union_pay", "unionpay"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::CardBrand",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class RefundStatus {
  kPending,
  kProcessing,
  kCompleted,
  kFailed,
  kCancelled,
};

template <>
struct EnumTraits<RefundStatus> {
  // Only "cancelled" is the text form; "canceled" is accepted as an alias.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Processing", "processing"},
      {"Completed", "completed"},
      {"Failed", "failed"},
      {"Cancelled", "cancelled", "canceled"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::RefundStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class PaymentTransactionStatus {
  kPending,
  kProcessing,
  kRequiresAction,
  kCompleted,
  kFailed,
  kCancelled,
  kRefunded,
  kPartiallyRefunded,
  kDisputed,
};

template <>
struct EnumTraits<PaymentTransactionStatus> {
  // These rows have the same shape as RefundStatus plus four more. Each parses independently, so
  // the same word maps to different types depending on which table is asked.
  static constexpr EnumVariant kVariants[] = {
      {"Pending", "pending"},
      {"Processing", "processing"},
      {"RequiresAction", "requires_action"},
      {"Completed", "completed"},
      {"Failed", "failed"},
      {"Cancelled", "cancelled", "canceled"},
      {"Refunded", "refunded"},
      {"PartiallyRefunded", "partially_refunded"},
      {"Disputed", "disputed"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::PaymentTransactionStatus",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class BlockchainNetwork {
  kSolana,
  kSolanaDevnet,
  kVelChain,
  kVelChainTestnet,
  kEthereum,
  kBase,
  kArbitrum,
  kNear,
  kCosmos,
};

template <>
struct EnumTraits<BlockchainNetwork> {
  // The alias "mainnet-beta" is allowed because alias characters need only be printable ASCII
  // other than space.
  static constexpr EnumVariant kVariants[] = {
      {"Solana", "solana", "solana_mainnet mainnet-beta"},
      {"SolanaDevnet", "solana_devnet", "devnet"},
      {"VelChain", "vel_chain", "vyl vyc"},
      {"VelChainTestnet", "vel_chain_testnet", "vyl_testnet"},
      {"Ethereum", "ethereum", "eth"},
      {"Base", "base"},
      {"Arbitrum", "arbitrum", "arb"},
      {"Near", "near"},
      {"Cosmos", "cosmos", "atom"},
  };
  // This table uses writer kNone, unlike the status tables above, which use kFormatting.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::BlockchainNetwork",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class StablecoinType {
  kUsdc,
  kUsdt,
  kVtusd,
  kWvtusd,
  kDai,
};

template <>
struct EnumTraits<StablecoinType> {
  // Duplicate checks run per table only. So "usdc" is a text here and also a PaymentMethodType
  // alias, with no conflict.
  static constexpr EnumVariant kVariants[] = {
      {"Usdc", "usdc"},
      {"Usdt", "usdt", "tether"},
      {"Vtusd", "vtusd", "vt_usd"},
      {"Wvtusd", "wvtusd", "wvt_usd"},
      {"Dai", "dai"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::payment::StablecoinType",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
