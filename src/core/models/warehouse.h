// Warehouse model: warehouses with their zones and locations, the stock held per location and
// lot with its movement journal, and cycle counts that correct that stock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/cycle_count.h"
#include "core/enums/warehouse.h"

namespace veltrane::core {

// Only street2 and phone are optional; the other parts are plain strings that may still be empty.
struct WarehouseAddress {
  std::string street1;
  std::optional<std::string> street2;
  std::string city;
  std::string state;
  std::string postal_code;
  std::string country;
  std::optional<std::string> phone;
};

struct Warehouse {
  // Warehouses, zones and locations use 32-bit integer ids, unlike the Uuid ids of stock movements
  // and cycle counts.
  std::int32_t id = 0;
  std::string code;
  std::string name;
  WarehouseType warehouse_type = WarehouseType::kDistribution;
  WarehouseAddress address;
  std::optional<std::string> timezone;
  // Defaults to true, and CreateWarehouse has no such field.
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Carries no is_active or timestamps; the address is required as a whole, with its own optional
// parts.
struct CreateWarehouse {
  std::string code;
  std::string name;
  WarehouseType warehouse_type = WarehouseType::kDistribution;
  WarehouseAddress address;
  std::optional<std::string> timezone;
};

// Absent fields keep their stored values.
struct UpdateWarehouse {
  // There is no code field, so a warehouse's code cannot change through this type.
  std::optional<std::string> name;
  std::optional<WarehouseType> warehouse_type;
  // The address is replaced as a whole: one part, such as the city, cannot be set alone.
  std::optional<WarehouseAddress> address;
  std::optional<std::string> timezone;
  std::optional<bool> is_active;
};

struct WarehouseFilter {
  std::optional<WarehouseType> warehouse_type;
  std::optional<bool> is_active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Tied to one warehouse by warehouse_id; unlike Warehouse, it has created_at but no updated_at.
struct WarehouseZone {
  std::int32_t id = 0;
  std::int32_t warehouse_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  bool is_active = true;
  base::Timestamp created_at;
};

struct CreateWarehouseZone {
  std::int32_t warehouse_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> description;
};

// Neither code nor warehouse_id can change through this type.
struct UpdateWarehouseZone {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<bool> is_active;
};

struct Location {
  std::int32_t id = 0;
  std::int32_t warehouse_id = 0;
  std::string code;
  LocationType location_type = LocationType::kBulk;
  // zone is free text, not a WarehouseZone id, so nothing in the type ties a location to a zone
  // record.
  std::optional<std::string> zone;
  std::optional<std::string> aisle;
  std::optional<std::string> rack;
  std::optional<std::string> level;
  std::optional<std::string> bin;
  std::optional<base::Decimal> max_weight_kg;
  std::optional<base::Decimal> max_volume_m3;
  // The current load fields exist only on the record; neither CreateLocation nor UpdateLocation
  // carries them.
  std::optional<base::Decimal> current_weight_kg;
  std::optional<base::Decimal> current_volume_m3;
  bool is_pickable = true;
  bool is_receivable = true;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateLocation {
  std::int32_t warehouse_id = 0;
  // Absent: made from the address parts, else "LOC-" and eight hexadecimal digits.
  std::optional<std::string> code;
  LocationType location_type = LocationType::kBulk;
  std::optional<std::string> zone;
  std::optional<std::string> aisle;
  std::optional<std::string> rack;
  std::optional<std::string> level;
  std::optional<std::string> bin;
  std::optional<base::Decimal> max_weight_kg;
  std::optional<base::Decimal> max_volume_m3;
  // Optional here, while Location holds plain flags that default to true.
  std::optional<bool> is_pickable;
  std::optional<bool> is_receivable;
};

// warehouse_id and code are absent, so a location keeps its warehouse and code through this type.
struct UpdateLocation {
  std::optional<LocationType> location_type;
  std::optional<std::string> zone;
  std::optional<std::string> aisle;
  std::optional<std::string> rack;
  std::optional<std::string> level;
  std::optional<std::string> bin;
  std::optional<base::Decimal> max_weight_kg;
  std::optional<base::Decimal> max_volume_m3;
  std::optional<bool> is_pickable;
  std::optional<bool> is_receivable;
  std::optional<bool> is_active;
};

struct LocationFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<LocationType> location_type;
  // zone and aisle are the same free-text kinds as Location's, not zone records.
  std::optional<std::string> zone;
  std::optional<std::string> aisle;
  std::optional<bool> is_pickable;
  std::optional<bool> is_receivable;
  std::optional<bool> is_active;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// One stock row: a sku (and lot) at a location. Available is computed, never stored.
struct LocationInventory {
  std::int32_t location_id = 0;
  std::string sku;
  // lot_id is optional, so a sku can also be held without any lot.
  std::optional<base::Uuid> lot_id;
  base::Decimal quantity_on_hand;
  base::Decimal quantity_reserved;
  base::Decimal quantity_available;
  base::Timestamp updated_at;
};

// Both location ends are optional and movement_type defaults to kAdjustment; the movement's own id
// is a Uuid, while the location ids stay 32-bit integers.
struct StockMovement {
  base::Uuid id;
  MovementType movement_type = MovementType::kAdjustment;
  std::optional<std::int32_t> from_location_id;
  std::optional<std::int32_t> to_location_id;
  std::string sku;
  std::optional<base::Uuid> lot_id;
  base::Decimal quantity;
  // Free text paired with reference_id; each is optional on its own.
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> reason;
  std::optional<std::string> performed_by;
  base::Timestamp created_at;
};

// A signed change of one stock row: positive adds, negative removes. (The item balances'
// own AdjustInventory is in inventory.h.)
struct AdjustLocationInventory {
  std::int32_t location_id = 0;
  std::string sku;
  std::optional<base::Uuid> lot_id;
  // Signed: with 10 on hand, a quantity of -3 leaves 7.
  base::Decimal quantity;
  // Required here, while MoveInventory's reason is optional.
  std::string reason;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> performed_by;
};

struct MoveInventory {
  // Both ends are required, unlike StockMovement's optional ones.
  std::int32_t from_location_id = 0;
  std::int32_t to_location_id = 0;
  std::string sku;
  std::optional<base::Uuid> lot_id;
  base::Decimal quantity;
  std::optional<std::string> reason;
  std::optional<std::string> performed_by;
};

struct LocationInventoryFilter {
  std::optional<std::int32_t> location_id;
  std::optional<std::int32_t> warehouse_id;
  std::optional<std::string> sku;
  std::optional<base::Uuid> lot_id;
  std::optional<bool> in_stock_only;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

struct StockMovementFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<std::int32_t> location_id;
  std::optional<std::string> sku;
  std::optional<base::Uuid> lot_id;
  std::optional<MovementType> movement_type;
  // created_from and created_to are independent optionals, so either bound can be given alone.
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// expected_quantity is always held; counted_quantity and variance are optional and can be absent
// on a line.
struct CycleCountLine {
  base::Uuid id;
  base::Uuid cycle_count_id;
  std::string sku;
  std::optional<base::Uuid> lot_id;
  base::Decimal expected_quantity;
  std::optional<base::Decimal> counted_quantity;
  std::optional<base::Decimal> variance;
};

// warehouse_id is required and location_id is optional; status starts at kDraft, and completed_at
// is optional.
struct CycleCount {
  base::Uuid id;
  std::int32_t warehouse_id = 0;
  std::optional<std::int32_t> location_id;
  CycleCountStatus status = CycleCountStatus::kDraft;
  std::optional<base::Timestamp> scheduled_date;
  std::optional<std::string> counted_by;
  std::vector<CycleCountLine> lines;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::optional<base::Timestamp> completed_at;
};

// Aggregate order is sku, expected_quantity, lot_id, so {"A-1", qty} leaves lot_id empty;
// CycleCountLineSpec names this same type.
struct CycleCountLineInput {
  std::string sku;
  base::Decimal expected_quantity;
  std::optional<base::Uuid> lot_id;
};

using CycleCountLineSpec = CycleCountLineInput;

// Carries no status field; the record's default is kDraft.
struct CreateCycleCount {
  std::int32_t warehouse_id = 0;
  std::optional<std::int32_t> location_id;
  std::optional<base::Timestamp> scheduled_date;
  std::optional<std::string> counted_by;
  std::vector<CycleCountLineInput> lines;
};

// Carries sku and lot_id but no CycleCountLine id; RecordedCount names this same type.
struct RecordCycleCountLineInput {
  std::string sku;
  base::Decimal counted_quantity;
  std::optional<base::Uuid> lot_id;
};

using RecordedCount = RecordCycleCountLineInput;

struct CycleCountFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<std::int32_t> location_id;
  std::optional<CycleCountStatus> status;
  // A page boundary: a `created_at` text and an `id` text; counts before it come back.
  std::optional<std::pair<std::string, std::string>> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
