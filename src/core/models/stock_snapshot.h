// Stock snapshot model: a point-in-time record of stock per SKU exactly as the caller gave
// it, with its totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"

namespace veltrane::core {

struct StockSnapshotLine {
  base::Uuid id;
  base::Uuid stock_snapshot_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_available;
  std::optional<std::string> location;
};

struct StockSnapshot {
  base::Uuid id;
  std::optional<std::string> label;
  std::int64_t total_skus = 0;  // lines given, repeats of a SKU included
  base::Decimal total_units;    // sum of the lines' on-hand quantities
  base::Timestamp captured_at;
  std::vector<StockSnapshotLine> lines;  // in SKU order; empty in lists
};

struct CaptureStockLine {
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_available;
  std::optional<std::string> location;
};

struct CaptureStockSnapshot {
  std::vector<CaptureStockLine> lines;
  std::optional<std::string> label;
};

}  // namespace veltrane::core
