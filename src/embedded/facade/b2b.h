// B2B and integration operations of the facade: each checks that its domain is available,
// then makes one repository call and hands back its value or error unchanged. None of them
// announces anything.
#pragma once

#include <cstdint>
#include <vector>

#include "core/models/channel.h"
#include "core/models/company.h"
#include "core/models/price_level.h"
#include "core/models/price_schedule.h"
#include "core/models/purgatory.h"
#include "db/backend.h"

namespace veltrane::embedded {

// Requires the channels feature on the backend, then creates the channel from the moved input.
core::Channel channels_create(const db::DatabaseBackend& backend, core::CreateChannel input);
core::Channel channels_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                              core::UpdateChannel input);
// Requires channels, then syncs the items for that channel and returns the repository's number
// unchanged.
uint64_t channels_sync_products(const db::DatabaseBackend& backend, const base::Uuid& channel_id,
                                std::vector<core::ChannelProductSyncItem> items);

// Requires the companies feature before updating the company with this id.
core::Company companies_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                               core::UpdateCompany input);

// Requires price levels, then sets one product's price on one level.
core::PriceLevelEntry price_levels_set_entry(const db::DatabaseBackend& backend,
                                             const base::Uuid& level_id,
                                             const base::Uuid& product_id,
                                             const base::Decimal& price);

// Requires the price-schedules feature, as do the update and set_entry below.
core::PriceSchedule price_schedules_create(const db::DatabaseBackend& backend,
                                           core::CreatePriceSchedule input);
core::PriceSchedule price_schedules_update(const db::DatabaseBackend& backend,
                                           const base::Uuid& id, core::UpdatePriceSchedule input);
// Sets one product's price on one schedule and returns the stored entry.
core::PriceScheduleEntry price_schedules_set_entry(const db::DatabaseBackend& backend,
                                                   const base::Uuid& schedule_id,
                                                   const base::Uuid& product_id,
                                                   const base::Decimal& price);

// Requires the purgatory feature, then ingests the order.
core::PurgatoryOrder purgatory_ingest(const db::DatabaseBackend& backend,
                                      core::IngestPurgatoryOrder input);
// Requires purgatory, maps one line of one order, and returns the whole order.
core::PurgatoryOrder purgatory_map_line(const db::DatabaseBackend& backend,
                                        const base::Uuid& order_id, const base::Uuid& line_id,
                                        core::MapPurgatoryLine input);

}  // namespace veltrane::embedded
