// Backorder model: quantities owed to customers because stock was short, their fulfilments
// and allocations, the summaries over the open ones, and the inputs and filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/backorder.h"

namespace veltrane::core {

// One SKU quantity owed on an order, optionally narrowed to one order line; a new value starts as
// pending with normal priority.
struct Backorder {
  base::Uuid id;
  std::string backorder_number;
  base::Uuid order_id;
  std::optional<base::Uuid> order_line_id;
  base::Uuid customer_id;
  std::string sku;
  base::Decimal quantity_ordered;
  base::Decimal quantity_fulfilled;
  // The struct has no methods, so nothing here keeps the ordered, fulfilled and remaining
  // quantities consistent with each other.
  base::Decimal quantity_remaining;
  BackorderStatus status = BackorderStatus::kPending;
  BackorderPriority priority = BackorderPriority::kNormal;
  std::optional<base::Timestamp> expected_date;
  std::optional<base::Timestamp> promised_date;
  std::optional<std::int32_t> source_location_id;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One delivery against a backorder, linked by backorder_id. The source defaults to inventory, and
// source_id may be left unset.
struct BackorderFulfillment {
  base::Uuid id;
  base::Uuid backorder_id;
  base::Decimal quantity;
  FulfillmentSourceType source_type = FulfillmentSourceType::kInventory;
  std::optional<base::Uuid> source_id;
  std::optional<std::string> notes;
  base::Timestamp fulfilled_at;
  std::optional<std::string> fulfilled_by;
};

// Stock set aside for a backorder. Its status defaults to reserved, and location, lot and expiry
// are optional.
struct BackorderAllocation {
  base::Uuid id;
  base::Uuid backorder_id;
  std::string sku;
  base::Decimal quantity;
  std::optional<std::int32_t> location_id;
  std::optional<base::Uuid> lot_id;
  AllocationStatus status = AllocationStatus::kReserved;
  base::Timestamp allocated_at;
  std::optional<base::Timestamp> expires_at;
};

// Figures over the open backorders (neither fulfilled nor cancelled).
struct BackorderSummary {
  std::int32_t total_backorders = 0;
  std::int32_t pending_count = 0;
  std::int32_t allocated_count = 0;
  std::int32_t critical_count = 0;
  std::int32_t overdue_count = 0;
  base::Decimal total_quantity;
};

// Per-SKU figures. Both dates are optional, so a SKU can be reported without either one.
struct SkuBackorderSummary {
  std::string sku;
  std::int32_t backorder_count = 0;
  base::Decimal total_quantity;
  std::optional<base::Timestamp> oldest_date;
  std::optional<base::Timestamp> earliest_expected;
};

// Takes a single quantity rather than the three counters of Backorder, and has no status field.
struct CreateBackorder {
  base::Uuid order_id;
  std::optional<base::Uuid> order_line_id;
  base::Uuid customer_id;
  std::string sku;
  base::Decimal quantity;
  std::optional<BackorderPriority> priority;  // absent: normal
  std::optional<base::Timestamp> expected_date;
  std::optional<base::Timestamp> promised_date;
  std::optional<std::int32_t> source_location_id;
  std::optional<std::string> notes;
};

// Planning fields only; an absent field keeps its value.
struct UpdateBackorder {
  // Status and quantities are not among these fields, so this input cannot change them.
  std::optional<BackorderPriority> priority;
  std::optional<base::Timestamp> expected_date;
  std::optional<base::Timestamp> promised_date;
  std::optional<std::int32_t> source_location_id;
  std::optional<std::string> notes;
};

struct BackorderFilter {
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> customer_id;
  std::optional<std::string> sku;
  std::optional<BackorderStatus> status;
  std::optional<BackorderPriority> priority;
  // There is no default here; an absent limit is passed on as absent.
  std::optional<std::uint32_t> limit;
};

struct FulfillBackorder {
  base::Uuid backorder_id;
  base::Decimal quantity;
  // Given as a float: by core::settling_amount it may stand for exactly what remains.
  bool from_float = false;
  FulfillmentSourceType source_type = FulfillmentSourceType::kInventory;
  std::optional<base::Uuid> source_id;
  std::optional<std::string> notes;
  std::optional<std::string> fulfilled_by;
};

// Its optional location, lot and expiry fields mirror those of BackorderAllocation.
struct AllocateBackorder {
  base::Uuid backorder_id;
  base::Decimal quantity;
  std::optional<std::int32_t> location_id;
  std::optional<base::Uuid> lot_id;
  std::optional<base::Timestamp> expires_at;
};

}  // namespace veltrane::core
