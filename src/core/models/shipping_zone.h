// Shipping zones (countries, regions and postal-code patterns with a priority) and the shipping
// methods offered in them, with the tiers that price a parcel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/shipping_zone.h"
#include "core/money.h"

namespace veltrane::core {

// A zone carries no shipping methods itself; ZoneShippingMethod rows point back to it through
// zone_id.
struct ShippingZone {
  base::Uuid id;
  std::string name;
  std::vector<std::string> countries;
  std::vector<std::string> regions;
  std::vector<std::string> postal_codes;  // exact codes, or prefixes ending in "*"
  std::int32_t priority = 0;              // lower first
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateShippingZone {
  std::string name;
  std::vector<std::string> countries;
  std::vector<std::string> regions;
  std::vector<std::string> postal_codes;
  // Optional here, while a stored zone always holds a priority (0 by default).
  std::optional<std::int32_t> priority;
};

// A present list replaces the stored list whole.
struct UpdateShippingZone {
  std::optional<std::string> name;
  // A present but empty vector still counts as a replacement, so it clears the list; only an
  // absent one leaves the list untouched.
  std::optional<std::vector<std::string>> countries;
  std::optional<std::vector<std::string>> regions;
  std::optional<std::vector<std::string>> postal_codes;
  std::optional<std::int32_t> priority;
  std::optional<bool> is_active;
};

// Without a limit or offset the query decides paging; nothing here supplies a default.
struct ShippingZoneFilter {
  std::optional<std::string> country;
  std::optional<bool> is_active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// One rate tier; a missing bound is open, both ends inclusive.
struct ShippingCondition {
  // For example, min_weight 1 and max_weight 5 admit weights of exactly 1 and 5. With only
  // max_price set, every price up to and including it qualifies.
  std::optional<base::Decimal> min_weight;
  std::optional<base::Decimal> max_weight;
  std::optional<base::Decimal> min_price;
  std::optional<base::Decimal> max_price;
  // Unlike the bounds, the rate is always present, so every tier yields a value.
  base::Decimal rate;
};

struct ZoneShippingMethod {
  base::Uuid id;
  base::Uuid zone_id;
  std::string name;
  std::optional<std::string> carrier;
  ShippingMethodType method_type = ShippingMethodType::kFlat;
  base::Decimal base_rate;
  // Defaults to USD as returned by parse_currency_code, whose optional result is dereferenced
  // directly.
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::int32_t> min_delivery_days;
  std::optional<std::int32_t> max_delivery_days;
  // The tiers the method prices with, in the order stored; the tier type does not record which
  // method_type uses them.
  std::vector<ShippingCondition> conditions;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateZoneShippingMethod {
  base::Uuid zone_id;
  std::string name;
  // Same defaults as the stored method (flat type, USD); only carrier and delivery days may stay
  // absent.
  ShippingMethodType method_type = ShippingMethodType::kFlat;
  base::Decimal base_rate;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> carrier;
  std::optional<std::int32_t> min_delivery_days;
  std::optional<std::int32_t> max_delivery_days;
  std::vector<ShippingCondition> conditions;
};

struct ZoneShippingMethodFilter {
  std::optional<base::Uuid> zone_id;
  std::optional<std::string> carrier;
  std::optional<ShippingMethodType> method_type;
  std::optional<bool> is_active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Only country is required; region, postal_code, weight and order_total may each be absent.
struct ShippingRateRequest {
  std::string country;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::string> region;
  std::optional<std::string> postal_code;
  std::optional<base::Decimal> weight;
  std::optional<base::Decimal> order_total;
};

// Carries the method's id, name, carrier and delivery days next to the priced rate and its
// currency.
struct ZoneShippingRate {
  base::Uuid method_id;
  std::string method_name;
  std::optional<std::string> carrier;
  base::Decimal rate;
  CurrencyCode currency = *parse_currency_code("USD");
  std::optional<std::int32_t> min_delivery_days;
  std::optional<std::int32_t> max_delivery_days;
};

}  // namespace veltrane::core
