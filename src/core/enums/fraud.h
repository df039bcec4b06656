/*
 * Declares the kinds of fraud signal and the three-way fraud decision, each with a trait table of
 * PascalCase and snake_case names. Signal types use the kFormatting writer and decisions use
 * kNone. Both parse with kExact and set no failure prefix.
 */
#pragma once

// Enumerations of the fraud model and their text forms.

#include "core/enums/enum_info.h"

namespace veltrane::core {

enum class FraudSignalType {
  kVelocitySpike,
  kAddressMismatch,
  kHighValueFirstOrder,
  kGeoIpAnomaly,
  kBinCountryMismatch,
  kDeviceFingerprint,
  kProxyVpn,
  kDisposableEmail,
  kPaymentRetries,
  kUnusualTime,
};

template <>
struct EnumTraits<FraudSignalType> {
  // Acronyms keep only their first letter in capitals in the PascalCase form and are lowercase in
  // the snake_case form, as in GeoIpAnomaly and geo_ip_anomaly, or BinCountryMismatch and
  // bin_country_mismatch.
  static constexpr EnumVariant kVariants[] = {
      {"VelocitySpike", "velocity_spike"},
      {"AddressMismatch", "address_mismatch"},
      {"HighValueFirstOrder", "high_value_first_order"},
      {"GeoIpAnomaly", "geo_ip_anomaly"},
      {"BinCountryMismatch", "bin_country_mismatch"},
      {"DeviceFingerprint", "device_fingerprint"},
      {"ProxyVpn", "proxy_vpn"},
      {"DisposableEmail", "disposable_email"},
      {"PaymentRetries", "payment_retries"},
      {"UnusualTime", "unusual_time"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fraud::FraudSignalType",
      .writer = EnumWriter::kFormatting,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

enum class FraudDecision {
  kAccept,
  kReview,
  // kReject is the last enumerator, with value 2. kAccept is 0 and kReview is 1.
  kReject,
};

template <>
struct EnumTraits<FraudDecision> {
  static constexpr EnumVariant kVariants[] = {
      {"Accept", "accept"},
      {"Review", "review"},
      {"Reject", "reject"},
  };
  static constexpr EnumInfo kInfo{
      .type_path = "veltrane_core::models::fraud::FraudDecision",
      .writer = EnumWriter::kNone,
      .parser = EnumParser::kExact,
      .variants = kVariants,
  };
};

}  // namespace veltrane::core
