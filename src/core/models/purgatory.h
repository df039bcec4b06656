// Held channel orders: orders from outside channels that wait, line by line, until each line
// is mapped to a product, ignored or marked non-physical, and are then posted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::core {

struct PurgatoryLineItem {
  base::Uuid id;
  base::Uuid purgatory_order_id;
  std::string external_sku;
  std::optional<base::Uuid> product_id;
  base::Decimal quantity;
  bool ignore_item = false;
  bool non_physical = false;

  bool is_resolved() const { return product_id.has_value() || ignore_item || non_physical; }
};

struct PurgatoryOrder {
  base::Uuid id;
  std::optional<base::Uuid> channel_id;
  std::string external_order_id;
  std::optional<std::string> external_status;
  bool is_posted = false;
  std::optional<std::string> hold_reason;
  base::json::Value metadata;
  std::vector<PurgatoryLineItem> items;  // ordered by external_sku
  base::Timestamp created_at;
  base::Timestamp updated_at;

  uint64_t unresolved_count() const {
    uint64_t n = 0;
    for (const auto& line : items) n += line.is_resolved() ? 0 : 1;
    return n;
  }
  // An order without lines is never ready.
  bool is_ready_to_post() const { return !items.empty() && unresolved_count() == 0; }
};

struct IngestPurgatoryLine {
  std::string external_sku;
  base::Decimal quantity;
  std::optional<base::Uuid> product_id;
};

struct IngestPurgatoryOrder {
  std::string external_order_id;
  std::vector<IngestPurgatoryLine> items;
  std::optional<base::Uuid> channel_id;
  std::optional<std::string> external_status;
  base::json::Value metadata;
};

struct MapPurgatoryLine {
  std::optional<base::Uuid> product_id;
  std::optional<bool> ignore_item;
  std::optional<bool> non_physical;
};

// An absent is_posted lists unposted orders only.
struct PurgatoryOrderFilter {
  std::optional<base::Uuid> channel_id;
  std::optional<bool> is_posted;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
