// Record classes of the stock domains: inventory items, stock levels and reservations,
// backorders with their summary, and stock snapshots with their lines. Each holds its values
// in the form Python reads them; the conversions from the domain records never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/backorder.h"
#include "core/enums/inventory.h"
#include "core/models/backorder.h"
#include "core/models/inventory.h"
#include "core/models/stock_snapshot.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

struct InventoryItem {
  std::int64_t id = 0;
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::string unit_of_measure;
  bool is_active = false;
  static ClassDef py_class;
};

// Totals over all locations; the per-location figures are not carried.
struct StockLevel {
  std::string sku;
  std::string name;
  base::Decimal total_on_hand;
  base::Decimal total_allocated;
  base::Decimal total_available;
  static ClassDef py_class;
};

struct Reservation {
  base::Uuid id;
  std::int64_t item_id = 0;
  base::Decimal quantity;
  core::ReservationStatus status = core::ReservationStatus::kPending;
  static ClassDef py_class;
};

// Status and priority read as CamelCase variant names ("PartiallyFulfilled").
struct Backorder {
  base::Uuid id;
  std::string backorder_number;
  base::Uuid order_id;
  base::Uuid customer_id;
  std::string sku;
  base::Decimal quantity_ordered;
  base::Decimal quantity_fulfilled;
  base::Decimal quantity_remaining;
  core::BackorderStatus status = core::BackorderStatus::kPending;
  core::BackorderPriority priority = core::BackorderPriority::kNormal;
  static ClassDef py_class;
};

struct BackorderSummary {
  std::int32_t total_backorders = 0;
  base::Decimal total_quantity;
  std::int32_t critical_count = 0;
  std::int32_t overdue_count = 0;
  static ClassDef py_class;
};

// Exact regime: quantities read as decimal strings with their stored scale.
struct StockSnapshotLine {
  base::Uuid id;
  base::Uuid stock_snapshot_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_available;
  std::optional<std::string> location;
  static ClassDef py_class;
};

struct StockSnapshot {
  base::Uuid id;
  std::optional<std::string> label;
  std::uint64_t total_skus = 0;
  base::Decimal total_units;
  std::vector<StockSnapshotLine> lines;
  base::Timestamp captured_at;
  static ClassDef py_class;
};

InventoryItem inventory_item_to_py(core::InventoryItem item);
StockLevel stock_level_to_py(core::StockLevel level);
Reservation reservation_to_py(const core::Reservation& reservation);
Backorder backorder_to_py(core::Backorder backorder);
std::vector<Backorder> backorders_to_py_list(std::vector<core::Backorder> backorders);
BackorderSummary backorder_summary_to_py(const core::BackorderSummary& summary);
StockSnapshot stock_snapshot_to_py(core::StockSnapshot snapshot);

}  // namespace veltrane::python
