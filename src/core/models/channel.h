// Channel model: the sales and fulfillment channels of the store, their API lock, and the
// table that ties each channel's SKUs to products.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/channel.h"

namespace veltrane::core {

struct Channel {
  base::Uuid id;
  std::string name;
  ChannelType channel_type = ChannelType::kSalesChannel;
  std::optional<std::string> integration;
  ChannelStatus status = ChannelStatus::kActive;
  bool api_locked = false;
  std::optional<base::Uuid> default_warehouse_id;
  std::vector<std::string> tags;
  base::json::Value metadata;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct ChannelProductMapping {
  base::Uuid channel_id;
  std::string channel_sku;
  base::Uuid product_id;
  std::string internal_sku;  // empty when the caller gave none
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateChannel {
  std::string name;
  ChannelType channel_type = ChannelType::kSalesChannel;
  std::optional<std::string> integration;
  std::optional<base::Uuid> default_warehouse_id;
  std::vector<std::string> tags;
  base::json::Value metadata;
};

// Absent fields stay as stored; the type never changes.
struct UpdateChannel {
  std::optional<std::string> name;
  std::optional<std::string> integration;
  std::optional<ChannelStatus> status;
  std::optional<base::Uuid> default_warehouse_id;
  std::optional<std::vector<std::string>> tags;
  std::optional<base::json::Value> metadata;
};

struct ChannelFilter {
  std::optional<ChannelType> channel_type;
  std::optional<ChannelStatus> status;
  std::optional<std::string> integration;
  std::optional<bool> api_locked;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// With `delete_mapping` the item removes the mapping of `channel_sku`; otherwise it inserts or
// replaces it and needs a product.
struct ChannelProductSyncItem {
  std::string channel_sku;
  std::optional<base::Uuid> product_id;
  std::optional<std::string> internal_sku;
  bool delete_mapping = false;
};

}  // namespace veltrane::core
