// Inventory model: SKUs, their per-location balances and movements, stock levels, and
// reservations that hold stock for an outside reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/inventory.h"

namespace veltrane::core {

// The location every inventory operation uses when none is named.
inline constexpr std::int32_t kDefaultLocationId = 1;

struct InventoryItem {
  std::int64_t id = 0;
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::string unit_of_measure;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One item at one location. Writers keep available = on hand - allocated.
struct InventoryBalance {
  std::int64_t id = 0;
  std::int64_t item_id = 0;
  std::int32_t location_id = kDefaultLocationId;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_allocated;
  base::Decimal quantity_available;
  std::optional<base::Decimal> reorder_point;
  std::optional<base::Decimal> safety_stock;
  std::int32_t version = 1;
  std::optional<base::Timestamp> last_counted_at;
  base::Timestamp updated_at;
};

struct LocationStock {
  std::int32_t location_id = kDefaultLocationId;
  std::optional<std::string> location_name;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_allocated;
  base::Decimal quantity_available;
};

// An item's stock over all its locations, with exact totals of the stored figures.
struct StockLevel {
  std::string sku;
  std::string name;
  std::vector<LocationStock> locations;
  base::Decimal total_on_hand;
  base::Decimal total_allocated;
  base::Decimal total_available;
};

// One row of the movement journal; a positive quantity adds stock.
struct InventoryTransaction {
  std::int64_t id = 0;
  std::int64_t item_id = 0;
  std::int32_t location_id = kDefaultLocationId;
  TransactionType transaction_type = TransactionType::kReceipt;
  base::Decimal quantity;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::string> reason;
  std::optional<std::string> created_by;
  base::Timestamp created_at;
};

struct CreateInventoryItem {
  std::string sku;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> unit_of_measure;  // absent: "EA"
  std::optional<std::int32_t> location_id;     // absent: the default location
  std::optional<base::Decimal> initial_quantity;
  std::optional<base::Decimal> reorder_point;
  std::optional<base::Decimal> safety_stock;
};

// A signed change of on-hand stock; zero is refused.
struct AdjustInventory {
  std::string sku;
  std::string reason;
  std::optional<std::string> reference_type;
  std::optional<std::string> reference_id;
  std::optional<std::int32_t> location_id;
  base::Decimal quantity;
  // Given as a float: a removal that stands for all the stock available (core::settling_amount)
  // takes exactly that.
  bool from_float = false;
};

struct InventoryFilter {
  std::optional<std::string> sku;  // substring of the SKU
  std::optional<bool> is_active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Stock held at one location for an outside reference. Pending, confirmed and allocated
// reservations count as allocated on the balance; the other states are final.
struct Reservation {
  base::Uuid id;
  std::int64_t item_id = 0;
  std::int32_t location_id = kDefaultLocationId;
  base::Decimal quantity;
  ReservationStatus status = ReservationStatus::kPending;
  std::string reference_type;
  std::string reference_id;
  std::optional<base::Timestamp> expires_at;
  base::Timestamp created_at;
};

struct ReserveInventory {
  std::string sku;
  base::Decimal quantity;
  std::string reference_type;
  std::string reference_id;
  std::optional<std::int32_t> location_id;
  std::optional<std::int64_t> expires_in_seconds;  // absent: never expires
  // Given as a float: a quantity that stands for all the stock available
  // (core::settling_amount) reserves exactly that.
  bool from_float = false;
};

inline bool is_active_reservation(ReservationStatus s) {
  return s == ReservationStatus::kPending || s == ReservationStatus::kConfirmed ||
         s == ReservationStatus::kAllocated;
}

}  // namespace veltrane::core
