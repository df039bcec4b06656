/*
 * Declares currency codes and rounding modes with their EnumTraits tables. Currency texts are
 * upper-case codes, matched after full upper-casing of the input. Rounding modes are matched after
 * trimming and ASCII folding. Both report a failure as their table's prefix followed by the input
 * as passed.
 */
#pragma once

// Enumerations of the currency model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class Currency {
  kUsd,
  kEur,
  kGbp,
  kJpy,
  kCad,
  kAud,
  kChf,
  kCny,
  kHkd,
  kSgd,
  kSek,
  kNok,
  kDkk,
  kNzd,
  kMxn,
  kInr,
  kBrl,
  kKrw,
  kZar,
  kRub,
  kTry,
  kPln,
  kThb,
  kIdr,
  kMyr,
  kPhp,
  kCzk,
  kIls,
  kAed,
  kSar,
  kTwd,
  kVnd,
  kBtc,
  kEth,
  kUsdc,
  kUsdt,
};

template <>
struct EnumTraits<Currency> {
  // The text forms are upper-case to match the upper-casing parser. No aliases are given, so "usd"
  // parses to kUsd only because upper-casing turns it into "USD".
  static constexpr EnumVariant kVariants[] = {
      {"Usd", "USD"},
      {"Eur", "EUR"},
      {"Gbp", "GBP"},
      {"Jpy", "JPY"},
      {"Cad", "CAD"},
      {"Aud", "AUD"},
      {"Chf", "CHF"},
      {"Cny", "CNY"},
      {"Hkd", "HKD"},
      {"Sgd", "SGD"},
      {"Sek", "SEK"},
      {"Nok", "NOK"},
      {"Dkk", "DKK"},
      {"Nzd", "NZD"},
      {"Mxn", "MXN"},
      {"Inr", "INR"},
      {"Brl", "BRL"},
      {"Krw", "KRW"},
      {"Zar", "ZAR"},
      {"Rub", "RUB"},
      {"Try", "TRY"},
      {"Pln", "PLN"},
      {"Thb", "THB"},
      {"Idr", "IDR"},
      {"Myr", "MYR"},
      {"Php", "PHP"},
      {"Czk", "CZK"},
      {"Ils", "ILS"},
      {"Aed", "AED"},
      {"Sar", "SAR"},
      {"Twd", "TWD"},
      {"Vnd", "VND"},
      {"Btc", "BTC"},
      {"Eth", "ETH"},
      {"Usdc", "USDC"},
      {"Usdt", "USDT"},
  };
  // Upper-casing does not trim, so " usd" becomes " USD". It then fails with the message "Unknown
  // currency code:  usd", which keeps the input's leading space.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::currency::Currency",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kUpperCasing,
      .failure_prefix = "Unknown currency code: ",
      .variants = kVariants,
  };
};

enum class RoundingMode {
  kHalfUp,
  kHalfDown,
  kUp,
  kDown,
  kHalfEven,
};

template <>
struct EnumTraits<RoundingMode> {
  // HalfEven's list holds four aliases, including "bankers". The hyphenated aliases such as
  // "half-up" sit beside the underscored texts.
  static constexpr EnumVariant kVariants[] = {
      {"HalfUp", "half_up", "halfup half-up"},
      {"HalfDown", "half_down", "halfdown half-down"},
      {"Up", "up"},
      {"Down", "down"},
      {"HalfEven", "half_even", "halfeven half-even bankers bankers_rounding"},
  };
  // Trimming plus ASCII folding lets "\tHALF_UP\n" parse to kHalfUp.
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::currency::RoundingMode",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kTrimming,
      .failure_prefix = "Unknown rounding mode: ",
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
