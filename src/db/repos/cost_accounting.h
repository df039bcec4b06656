// Cost accounting storage: per-SKU costs with a moving average that follows receipts,
// receipt layers consumed first-in-first-out or last-in-first-out (one cost transaction per
// layer touched), the variance register, standard-cost adjustments with their approval,
// roll-ups and valuation of the stock on hand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/cost_accounting.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class CostAccountingRepository {
 public:
  explicit CostAccountingRepository(std::shared_ptr<ConnectionPool> pool,
                                    const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  // ---- Item costs ----
  // Exact, case-sensitive SKU match.
  std::optional<core::ItemCost> get_item_cost(const std::string& sku);
  // Creates the SKU's row (absent costs 0; standard, average and last cost all take the
  // standard cost) or changes the fields given; average and last cost are never set here.
  core::ItemCost set_item_cost(core::SetItemCost input);
  // By SKU; at most 1000 rows (500 by default).
  std::vector<core::ItemCost> list_item_costs(const core::ItemCostFilter& filter);
  // A receipt of `quantity` at `unit_cost`: re-weights the average with the stock on hand
  // before it, creating the SKU's row first when it has none, all in one transaction. A
  // quantity given as a float that stands for the one bringing the stock to zero
  // (core::settling_amount) counts as exactly that.
  core::ItemCost update_average_cost(const std::string& sku, const base::Decimal& quantity,
                                     const base::Decimal& unit_cost, bool from_float = false);
  core::ItemCost update_last_cost(const std::string& sku, const base::Decimal& cost);

  // ---- Layers and cost transactions ----
  core::CostLayer create_cost_layer(core::CreateCostLayer input);
  std::optional<core::CostLayer> get_cost_layer(const base::Uuid& id);
  // Oldest first.
  std::vector<core::CostLayer> list_cost_layers(const core::CostLayerFilter& filter);
  // Issue `quantity` from the SKU's layers with stock left, oldest (FIFO) or newest (LIFO)
  // first, layers of one instant in the order they were recorded; all or nothing.
  std::vector<core::CostTransaction> consume_cost_layers_fifo(core::ConsumeCostLayers input);
  std::vector<core::CostTransaction> consume_cost_layers_lifo(core::ConsumeCostLayers input);
  // Sum of the SKU's remaining quantities, exhausted and negative layers included.
  base::Decimal get_remaining_layer_quantity(const std::string& sku);
  core::CostTransaction record_cost_transaction(core::RecordCostTransaction input);
  // Newest first.
  std::vector<core::CostTransaction> list_cost_transactions(
      const core::CostTransactionFilter& filter);

  // ---- Variances ----
  core::CostVariance record_cost_variance(core::RecordCostVariance input);
  // Newest first.
  std::vector<core::CostVariance> list_cost_variances(const core::CostVarianceFilter& filter);
  // Over every SKU, both bounds included.
  base::Decimal get_total_variance(const base::Timestamp& from, const base::Timestamp& to);

  // ---- Adjustments ----
  core::CostAdjustment create_cost_adjustment(core::CreateCostAdjustment input);
  std::optional<core::CostAdjustment> get_cost_adjustment(const base::Uuid& id);
  // Newest first.
  std::vector<core::CostAdjustment> list_cost_adjustments(const core::CostAdjustmentFilter& filter);
  core::CostAdjustment approve_cost_adjustment(const base::Uuid& id, const std::string& approved_by);
  // Writes the new standard cost and marks the adjustment applied, together, from approved.
  core::CostAdjustment apply_cost_adjustment(const base::Uuid& id);
  core::CostAdjustment reject_cost_adjustment(const base::Uuid& id);

  // ---- Roll-ups and valuation ----
  // From the bill's component lines at their standard costs, or from the SKU's own
  // material, labor and overhead costs; chained to the SKU's previous roll-up.
  core::CostRollup calculate_cost_rollup(const std::string& sku,
                                         const std::optional<base::Uuid>& bom_id);
  std::optional<core::CostRollup> get_latest_cost_rollup(const std::string& sku);
  // Every inventory item's stock on hand at the method's unit cost (fifo and lifo at the
  // average cost).
  core::InventoryValuation inventory_valuation(core::CostMethod cost_method);
  // Absent when no inventory item has the SKU.
  std::optional<core::SkuCostSummary> get_sku_cost_summary(const std::string& sku);
  base::Decimal total_inventory_value();

 private:
  std::vector<core::CostTransaction> consume(core::ConsumeCostLayers input, bool newest_first);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The one writer of cost_transactions, on a connection that may be inside a transaction;
// returns the record as written.
core::CostTransaction insert_cost_transaction(Connection& conn,
                                              const core::RecordCostTransaction& input,
                                              const base::Clock& clock);

core::ItemCost read_item_cost_row(const Statement& row);
core::CostLayer read_cost_layer_row(const Statement& row);
core::CostTransaction read_cost_transaction_row(const Statement& row);
core::CostVariance read_cost_variance_row(const Statement& row);
core::CostAdjustment read_cost_adjustment_row(const Statement& row);
core::CostRollup read_cost_rollup_row(const Statement& row);

}  // namespace veltrane::db
