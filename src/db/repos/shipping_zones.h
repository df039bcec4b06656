// Shipping zone storage: named areas of countries, regions and postal-code patterns with a
// priority, and the search for the active zones that hold a destination.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/shipping_zone.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ShippingZoneRepository {
 public:
  explicit ShippingZoneRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::ShippingZone create(const core::CreateShippingZone& input);
  std::optional<core::ShippingZone> get(const base::Uuid& id);
  // NotFound when no zone has the id.
  core::ShippingZone update(const base::Uuid& id, const core::UpdateShippingZone& input);
  // Lowest priority first, newest first within a priority; 500 by default, at most 1000. A
  // country filter matches one whole entry of the list, ASCII letters in any case.
  std::vector<core::ShippingZone> list(const core::ShippingZoneFilter& filter);
  void delete_zone(const base::Uuid& id);
  // Every active zone that holds the destination, in list order. An empty list of a zone holds
  // everything; a listed region or postal code must be given to match. Countries and regions
  // compare exactly; a postal entry ending in "*" is a prefix.
  std::vector<core::ShippingZone> find_matching_zones(
      const std::string& country, const std::optional<std::string>& region,
      const std::optional<std::string>& postal_code);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::ShippingZone read_shipping_zone_row(const Statement& row);

}  // namespace veltrane::db
