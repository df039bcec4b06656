// Fixed asset operations of the embedded facade. The domain is optional (feature 29); disposal
// announces itself once the repository has recorded it. Callers hold the store mutex.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/fixed_asset.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

core::FixedAsset fixed_assets_create(const db::DatabaseBackend& backend,
                                     const core::CreateFixedAsset& input);
std::vector<core::FixedAsset> fixed_assets_list(const db::DatabaseBackend& backend,
                                                const core::FixedAssetFilter& filter);
core::FixedAsset fixed_assets_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                                     const core::UpdateFixedAsset& input);
// Disposes of the asset, then publishes FixedAssetDisposed with the proceeds passed in and the
// gain or loss recorded.
core::FixedAsset fixed_assets_dispose(const db::DatabaseBackend& backend, EventBus& events,
                                      const base::Uuid& id, const base::Date& disposal_date,
                                      const base::Decimal& proceeds,
                                      const std::optional<std::string>& notes,
                                      const base::Clock& clock = base::default_clock());

}  // namespace veltrane::embedded
