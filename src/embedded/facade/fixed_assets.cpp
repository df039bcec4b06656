/*
 * Guards every fixed asset operation with the fixed-assets feature check before its repository
 * call. Only disposal publishes: after the repository records it, a FixedAssetDisposed event is
 * built from the returned asset. Where the asset carries no disposal record, the event falls back
 * to the caller's arguments, and it is stamped by the injected clock.
 */
#include "embedded/facade/fixed_assets.h"

#include "core/events/commerce_event.h"
#include "db/repos/fixed_assets.h"

namespace veltrane::embedded {

namespace ev = core::events;

namespace {

// One place for the feature check, so all four operations reject a disabled domain the same way
// before touching the repository.
void require_fixed_assets(const db::DatabaseBackend& backend) {
  backend.require(db::Feature::kFixedAssets);
}

}  // namespace

core::FixedAsset fixed_assets_create(const db::DatabaseBackend& backend,
                                     const core::CreateFixedAsset& input) {
  require_fixed_assets(backend);
  return backend.fixed_assets().create(input);
}

std::vector<core::FixedAsset> fixed_assets_list(const db::DatabaseBackend& backend,
                                                const core::FixedAssetFilter& filter) {
  require_fixed_assets(backend);
  return backend.fixed_assets().list(filter);
}

core::FixedAsset fixed_assets_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                                     const core::UpdateFixedAsset& input) {
  require_fixed_assets(backend);
  return backend.fixed_assets().update(id, input);
}

core::FixedAsset fixed_assets_dispose(const db::DatabaseBackend& backend, EventBus& events,
                                      const base::Uuid& id, const base::Date& disposal_date,
                                      const base::Decimal& proceeds,
                                      const std::optional<std::string>& notes,
                                      const base::Clock& clock) {
  require_fixed_assets(backend);
  core::FixedAsset asset = backend.fixed_assets().dispose(id, disposal_date, proceeds, notes);
  // Reached only after dispose returned; if it throws, no event goes out. The date and gain_loss
  // come from the stored disposal when present, else from the argument date and a default Decimal.
  // Proceeds are always the argument.
  events.publish(ev::FixedAssetDisposed{
      .asset_id = asset.id,
      .asset_number = asset.asset_number,
      .disposal_date = asset.disposal ? asset.disposal->disposal_date : disposal_date,
      .proceeds = proceeds,
      .gain_loss = asset.disposal ? asset.disposal->gain_loss : base::Decimal(),
      .timestamp = clock.now()});
  return asset;
}

}  // namespace veltrane::embedded
