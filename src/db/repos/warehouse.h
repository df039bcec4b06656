// Warehouse storage: warehouses, zones and locations, stock per location with its movement
// journal, and cycle counts. Stock here is apart from the per-item balances of the inventory
// store; nothing keeps the two in step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/models/warehouse.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class WarehouseRepository {
 public:
  explicit WarehouseRepository(std::shared_ptr<ConnectionPool> pool,
                               const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ---- Warehouses ----
  core::Warehouse create_warehouse(const core::CreateWarehouse& input);
  std::optional<core::Warehouse> get_warehouse(std::int32_t id);
  std::optional<core::Warehouse> get_warehouse_by_code(std::string_view code);
  core::Warehouse update_warehouse(std::int32_t id, const core::UpdateWarehouse& input);
  // By name; at most 1000 (500 by default).
  std::vector<core::Warehouse> list_warehouses(const core::WarehouseFilter& filter);
  // Refused while the warehouse has locations; its zones go with it.
  void delete_warehouse(std::int32_t id);
  std::int64_t count_warehouses(const core::WarehouseFilter& filter);

  // ---- Zones and locations ----
  core::WarehouseZone create_zone(const core::CreateWarehouseZone& input);
  std::optional<core::WarehouseZone> get_zone(std::int32_t id);
  std::vector<core::WarehouseZone> list_zones(std::int32_t warehouse_id);
  core::WarehouseZone update_zone(std::int32_t id, const core::UpdateWarehouseZone& input);
  void delete_zone(std::int32_t id);
  core::Location create_location(const core::CreateLocation& input);
  std::optional<core::Location> get_location(std::int32_t id);
  std::optional<core::Location> get_location_by_code(std::int32_t warehouse_id,
                                                      std::string_view code);
  core::Location update_location(std::int32_t id, const core::UpdateLocation& input);
  std::vector<core::Location> list_locations(const core::LocationFilter& filter);
  // Refused while any stock row of the location holds more than zero.
  void delete_location(std::int32_t id);
  std::int64_t count_locations(const core::LocationFilter& filter);
  std::vector<core::Location> list_locations_for_warehouse(std::int32_t warehouse_id);
  // One entry per stock row of the sku with on-hand above reserved, at active pickable
  // locations, by location code.
  std::vector<core::Location> find_pickable_locations(std::int32_t warehouse_id,
                                                      std::string_view sku);
  std::vector<core::Location> list_receiving_locations(std::int32_t warehouse_id);

  // ---- Stock and movements ----
  std::vector<core::LocationInventory> get_location_inventory(std::int32_t location_id);
  std::vector<core::LocationInventory> get_sku_inventory(std::int32_t warehouse_id,
                                                         std::string_view sku);
  // The stock row and its movement in one transaction; the row never goes below zero.
  core::LocationInventory adjust_inventory(const core::AdjustLocationInventory& input);
  core::StockMovement move_inventory(const core::MoveInventory& input);
  std::vector<core::LocationInventory> list_location_inventory(
      const core::LocationInventoryFilter& filter);
  std::vector<core::StockMovement> list_movements(const core::StockMovementFilter& filter);
  // Every condition of list_movements but paging.
  std::int64_t count_movements(const core::StockMovementFilter& filter);
  // Any number of inputs, each created on its own.
  BatchResult<core::Location> create_locations_batch(
      const std::vector<core::CreateLocation>& inputs);
  std::vector<core::Location> get_locations_batch(const std::vector<std::int32_t>& ids);

  // ---- Cycle counts ----
  core::CycleCount create_cycle_count(const core::CreateCycleCount& input);
  std::optional<core::CycleCount> get_cycle_count(const base::Uuid& id);
  std::vector<core::CycleCount> list_cycle_counts(const core::CycleCountFilter& filter);
  core::CycleCount start_cycle_count(const base::Uuid& id);
  core::CycleCount record_counts(const base::Uuid& id,
                                 const std::vector<core::RecordCycleCountLineInput>& entries);
  // Applies every non-zero variance to the count's location, all or nothing. `before_commit`
  // sees the completed count inside the transaction; what it throws rolls everything back.
  core::CycleCount complete_cycle_count(
      const base::Uuid& id,
      const std::function<void(const core::CycleCount&)>& before_commit = {});
  core::CycleCount cancel_cycle_count(const base::Uuid& id);

 private:
  core::CycleCount transition(const base::Uuid& id, core::CycleCountStatus target);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// Compact JSON with every key, in the stored order.
std::string warehouse_address_to_json(const core::WarehouseAddress& address);
core::Warehouse read_warehouse_row(const Statement& row);
core::WarehouseZone read_warehouse_zone_row(const Statement& row);
core::Location read_location_row(const Statement& row);
core::LocationInventory read_location_inventory_row(const Statement& row);
core::StockMovement read_stock_movement_row(const Statement& row);

}  // namespace veltrane::db
