// Fulfillment model: the warehouse chain of waves, pick tasks, pack tasks with their cartons,
// and ship tasks. Tasks keep their own quantities and statuses; no stock moves here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/fulfillment.h"

namespace veltrane::core {

// Orders grouped for picking at one warehouse; pick_count and completed_pick_count are plain
// counters on the row, so progress such as 3 of 8 picks is read straight from them rather than
// counted from tasks.
struct Wave {
  base::Uuid id;
  std::string wave_number;
  std::int32_t warehouse_id = 0;
  WaveStatus status = WaveStatus::kDraft;
  std::int32_t order_count = 0;
  std::int32_t pick_count = 0;
  std::int32_t completed_pick_count = 0;
  std::int32_t priority = 0;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// order_ids lists the orders to put in the wave; priority and the texts are optional, while
// Wave.priority itself defaults to 0.
struct CreateWave {
  std::int32_t warehouse_id = 0;
  std::vector<base::Uuid> order_ids;
  std::optional<std::int32_t> priority;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
};

// The counts apply every condition of the list they match, without its limit.
struct WaveFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<WaveStatus> status;
  std::optional<std::uint32_t> limit;
};

// One pick of one order item's SKU from one source location; wave_id is optional, so a task can
// stand outside any wave, and the requested, picked and short quantities are separate Decimals
// with no relation enforced by this struct.
struct PickTask {
  base::Uuid id;
  std::optional<base::Uuid> wave_id;
  base::Uuid order_id;
  base::Uuid order_item_id;
  std::int32_t warehouse_id = 0;
  PickStatus status = PickStatus::kPending;
  std::string sku;
  std::optional<std::string> product_name;
  std::int32_t source_location_id = 0;
  std::optional<std::string> source_location_code;
  base::Decimal quantity_requested;
  base::Decimal quantity_picked;
  base::Decimal quantity_short;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> serial_number;
  std::optional<std::string> assigned_to;
  std::int32_t priority = 0;
  // An integer ordering beside priority; both default to 0.
  std::int32_t pick_sequence = 0;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Has no status or picked or short quantities; PickTask's own default status is pending.
struct CreatePickTask {
  std::optional<base::Uuid> wave_id;
  base::Uuid order_id;
  base::Uuid order_item_id;
  std::int32_t warehouse_id = 0;
  std::string sku;
  std::optional<std::string> product_name;
  std::int32_t source_location_id = 0;
  base::Decimal quantity_requested;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> serial_number;
  std::optional<std::int32_t> priority;
  std::optional<std::string> notes;
};

// The completion of the pick task named by id: the picked quantity always comes with it, while
// shortfall, lot and serial are optional, each with the meaning noted beside it.
struct CompletePickTask {
  base::Uuid id;
  base::Decimal quantity_picked;
  std::optional<base::Decimal> quantity_short;  // 0 when absent
  std::optional<base::Uuid> lot_id;             // kept when absent
  std::optional<std::string> serial_number;     // kept when absent
  // quantity_picked was given as a float: by core::settling_amount it may stand for exactly
  // the quantity requested.
  bool from_float = false;
};

// Each field is optional; limit caps how many tasks the list holds.
struct PickTaskFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<base::Uuid> wave_id;
  std::optional<base::Uuid> order_id;
  std::optional<PickStatus> status;
  std::optional<std::string> assigned_to;
  std::optional<std::uint32_t> limit;
};

// Packing of one order; carton_count and total_weight_kg are stored on the task itself, separately
// from the Carton rows that point back to it through pack_task_id, and shipment_id is optional.
struct PackTask {
  base::Uuid id;
  base::Uuid order_id;
  std::optional<base::Uuid> shipment_id;
  PackStatus status = PackStatus::kPending;
  std::int32_t carton_count = 0;
  std::optional<base::Decimal> total_weight_kg;
  std::optional<std::string> assigned_to;
  std::optional<std::string> packing_station;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreatePackTask {
  base::Uuid order_id;
  std::optional<std::string> notes;
};

struct PackTaskFilter {
  std::optional<base::Uuid> order_id;
  std::optional<PackStatus> status;
  std::optional<std::uint32_t> limit;
};

// One carton of a pack task; weight and the three dimensions are each optional, so a carton can
// exist unweighed and unmeasured, and label_printed starts false.
struct Carton {
  base::Uuid id;
  base::Uuid pack_task_id;
  std::string carton_number;
  PackageType package_type = PackageType::kBox;
  std::optional<base::Decimal> weight_kg;
  std::optional<base::Decimal> length_cm;
  std::optional<base::Decimal> width_cm;
  std::optional<base::Decimal> height_cm;
  std::optional<std::string> tracking_number;
  bool label_printed = false;
  base::Timestamp created_at;
};

// Carries no carton_number, tracking_number or label flag, so the caller chooses none of these.
struct CreateCarton {
  base::Uuid pack_task_id;
  PackageType package_type = PackageType::kBox;
  std::optional<base::Decimal> weight_kg;
  std::optional<base::Decimal> length_cm;
  std::optional<base::Decimal> width_cm;
  std::optional<base::Decimal> height_cm;
};

// A quantity of one SKU in one carton, with optional lot and serial as on a pick task.
struct CartonItem {
  base::Uuid id;
  base::Uuid carton_id;
  std::string sku;
  base::Decimal quantity;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> serial_number;
};

struct CreateCartonItem {
  base::Uuid carton_id;
  std::string sku;
  base::Decimal quantity;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> serial_number;
};

// Ties an order, a shipment and the pack task behind it; carrier, service level, tracking, label,
// cost and shipped_at are all optional.
struct ShipTask {
  base::Uuid id;
  base::Uuid order_id;
  base::Uuid shipment_id;
  base::Uuid pack_task_id;
  ShipStatus status = ShipStatus::kPending;
  std::optional<std::string> carrier;
  std::optional<std::string> service_level;
  std::optional<std::string> tracking_number;
  std::optional<std::string> label_url;
  std::optional<base::Decimal> shipping_cost;
  std::optional<std::string> assigned_to;
  std::optional<base::Timestamp> shipped_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateShipTask {
  base::Uuid order_id;
  base::Uuid shipment_id;
  base::Uuid pack_task_id;
  std::optional<std::string> carrier;
  std::optional<std::string> service_level;
  std::optional<std::string> notes;
};

struct ShipTaskFilter {
  std::optional<base::Uuid> order_id;
  std::optional<ShipStatus> status;
  std::optional<std::uint32_t> limit;
};

// tracking_number is plain required text here, unlike the optional one on ShipTask, so a
// completion always supplies one.
struct CompleteShipTask {
  base::Uuid ship_task_id;
  std::string tracking_number;
  std::optional<base::Decimal> shipping_cost;  // absent clears a stored cost
};

}  // namespace veltrane::core
