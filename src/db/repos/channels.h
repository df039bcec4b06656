// Channel storage: channels with their API lock and soft deletion, and each channel's SKU
// mappings, synchronised in one all-or-nothing batch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "core/models/channel.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class ChannelRepository {
 public:
  explicit ChannelRepository(std::shared_ptr<ConnectionPool> pool,
                             const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Channel create(core::CreateChannel input);
  // A deleted channel is still returned.
  std::optional<core::Channel> get(const base::Uuid& id);
  // Conflict "channel is API-locked" while locked.
  core::Channel update(const base::Uuid& id, core::UpdateChannel input);
  // Never shows deleted channels; newest first.
  std::vector<core::Channel> list(const core::ChannelFilter& filter);
  // Soft: the status becomes deleted and updated_at stays. Refused while locked.
  void delete_channel(const base::Uuid& id);
  core::Channel set_lock(const base::Uuid& id, bool locked);
  // The number of mappings written or removed.
  uint64_t sync_products(const base::Uuid& channel_id,
                         std::vector<core::ChannelProductSyncItem> items);
  // In byte order of channel_sku.
  std::vector<core::ChannelProductMapping> list_product_mappings(const base::Uuid& channel_id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Channel read_channel_row(const Statement& row);
core::ChannelProductMapping read_channel_mapping_row(const Statement& row);

}  // namespace veltrane::db
