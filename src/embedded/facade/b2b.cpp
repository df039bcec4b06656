/*
 * Thin B2B facade functions. Each asks the backend to require the feature its repository belongs
 * to, then moves the input into one repository call and returns that call's result. Nothing is
 * caught, retried or published, so any exception from the check or the repository reaches the
 * caller unchanged. The check always comes first, before the repository accessor is even called.
 */
#include "embedded/facade/b2b.h"
#include "db/repos/channels.h"
#include "db/repos/companies.h"
#include "db/repos/price_levels.h"
#include "db/repos/price_schedules.h"
#include "db/repos/purgatory.h"

#include <utility>

namespace veltrane::embedded {
namespace {

// A local wrapper so every operation reads the same way; it adds nothing to backend.require.
void require(const db::DatabaseBackend& backend, db::Feature feature) {
  backend.require(feature);
}

}  // namespace

core::Channel channels_create(const db::DatabaseBackend& backend, core::CreateChannel input) {
  // Whatever require does for a missing feature happens before channels() is reached.
  require(backend, db::Feature::kChannels);
  return backend.channels().create(std::move(input));
}

core::Channel channels_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                              core::UpdateChannel input) {
  require(backend, db::Feature::kChannels);
  return backend.channels().update(id, std::move(input));
}

// The repository's uint64_t result is returned unchanged. The whole items vector is moved in one
// call.
uint64_t channels_sync_products(const db::DatabaseBackend& backend, const base::Uuid& channel_id,
                                std::vector<core::ChannelProductSyncItem> items) {
  require(backend, db::Feature::kChannels);
  return backend.channels().sync_products(channel_id, std::move(items));
}

core::Company companies_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                               core::UpdateCompany input) {
  // Companies have only an update here, guarded by the companies feature.
  require(backend, db::Feature::kCompanies);
  return backend.companies().update(id, std::move(input));
}

core::PriceLevelEntry price_levels_set_entry(const db::DatabaseBackend& backend,
                                             const base::Uuid& level_id,
                                             const base::Uuid& product_id,
                                             const base::Decimal& price) {
  // Level entries need the price-levels feature, not the price-schedules one used below.
  require(backend, db::Feature::kPriceLevels);
  return backend.price_levels().set_entry(level_id, product_id, price);
}

core::PriceSchedule price_schedules_create(const db::DatabaseBackend& backend,
                                           core::CreatePriceSchedule input) {
  // Schedule create, update and set_entry all check the same price-schedules feature.
  require(backend, db::Feature::kPriceSchedules);
  return backend.price_schedules().create(std::move(input));
}

core::PriceSchedule price_schedules_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                                           core::UpdatePriceSchedule input) {
  require(backend, db::Feature::kPriceSchedules);
  return backend.price_schedules().update(id, std::move(input));
}

core::PriceScheduleEntry price_schedules_set_entry(const db::DatabaseBackend& backend,
                                                   const base::Uuid& schedule_id,
                                                   const base::Uuid& product_id,
                                                   const base::Decimal& price) {
  require(backend, db::Feature::kPriceSchedules);
  // The product id and price pass straight through; no check on them happens here.
  return backend.price_schedules().set_entry(schedule_id, product_id, price);
}

core::PurgatoryOrder purgatory_ingest(const db::DatabaseBackend& backend,
                                      core::IngestPurgatoryOrder input) {
  // Ingest and map_line share the purgatory feature.
  require(backend, db::Feature::kPurgatory);
  return backend.purgatory().ingest(std::move(input));
}

core::PurgatoryOrder purgatory_map_line(const db::DatabaseBackend& backend,
                                        const base::Uuid& order_id, const base::Uuid& line_id,
                                        core::MapPurgatoryLine input) {
  require(backend, db::Feature::kPurgatory);
  // Both ids go to the repository together. The result is the whole order, not just the mapped
  // line.
  return backend.purgatory().map_line(order_id, line_id, std::move(input));
}

}  // namespace veltrane::embedded
