// Zone shipping method storage and rate calculation: one rate per active method from its type,
// its tiers, the parcel weight and the order total.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/models/shipping_zone.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ZoneShippingMethodRepository {
 public:
  explicit ZoneShippingMethodRepository(std::shared_ptr<ConnectionPool> pool,
                                        const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::ZoneShippingMethod create(const core::CreateZoneShippingMethod& input);
  std::optional<core::ZoneShippingMethod> get(const base::Uuid& id);
  // Newest first; 500 by default, at most 1000.
  std::vector<core::ZoneShippingMethod> list(const core::ZoneShippingMethodFilter& filter);
  void delete_method(const base::Uuid& id);
  // One rate per active method of every zone, each in the method's own currency; the
  // destination and currency of the request take no part.
  std::vector<core::ZoneShippingRate> calculate_rates(const core::ShippingRateRequest& request);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::ZoneShippingMethod read_zone_shipping_method_row(const Statement& row);

// The stored tiers: a JSON array of objects (keys in any order, others ignored, a repeated key
// refused) or of five-element arrays [min_weight, max_weight, min_price, max_price, rate], with
// decimals as strings or numbers. Throws the JSON column conversion failure.
std::vector<core::ShippingCondition> parse_shipping_conditions(std::string_view text);
// Compact: objects with the five keys in order, decimals as strings, absent bounds null.
std::string shipping_conditions_to_json(const std::vector<core::ShippingCondition>& conditions);

}  // namespace veltrane::db
