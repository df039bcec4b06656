// Cost accounting model: what one unit of a SKU costs (standard, moving average, last
// receipt), the receipt layers that FIFO and LIFO consume, the cost transactions written
// for each layer touched, variances against standard, standard-cost adjustments with
// their approval, roll-ups and valuations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/cost_accounting.h"
#include "core/money.h"

namespace veltrane::core {

struct ItemCost {
  base::Uuid id;
  std::string sku;
  CostMethod cost_method = CostMethod::kAverage;
  base::Decimal standard_cost;
  base::Decimal average_cost;
  base::Decimal last_cost;
  base::Decimal material_cost;
  base::Decimal labor_cost;
  base::Decimal overhead_cost;
  CurrencyCode currency = *parse_currency_code("USD");
  base::Timestamp effective_date;  // the last set_item_cost
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Absent fields keep what is stored (or take the defaults of a new SKU).
struct SetItemCost {
  std::string sku;
  std::optional<CostMethod> cost_method;
  std::optional<base::Decimal> standard_cost;
  std::optional<base::Decimal> material_cost;
  std::optional<base::Decimal> labor_cost;
  std::optional<base::Decimal> overhead_cost;
  std::optional<CurrencyCode> currency;
};

struct ItemCostFilter {
  std::optional<std::string> sku;  // substring, ASCII case ignored
  std::optional<CostMethod> cost_method;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

struct CostLayer {
  base::Uuid id;
  std::string sku;
  base::Timestamp layer_date;
  base::Decimal quantity;
  base::Decimal remaining_quantity;
  base::Decimal unit_cost;
  base::Decimal total_cost;
  CostLayerSource source_type = CostLayerSource::kPurchase;
  std::optional<base::Uuid> source_id;
  std::optional<base::Uuid> lot_id;
  std::optional<int32_t> location_id;
  base::Timestamp created_at;
};

struct CreateCostLayer {
  std::string sku;
  base::Decimal quantity;
  base::Decimal unit_cost;
  CostLayerSource source_type = CostLayerSource::kPurchase;
  std::optional<base::Uuid> source_id;
  std::optional<base::Uuid> lot_id;
  std::optional<int32_t> location_id;
};

struct CostLayerFilter {
  std::optional<std::string> sku;
  std::optional<CostLayerSource> source_type;
  std::optional<bool> has_remaining;
  std::optional<uint32_t> limit;  // applied as given
};

struct ConsumeCostLayers {
  std::string sku;
  base::Decimal quantity;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
};

struct CostTransaction {
  base::Uuid id;
  std::string sku;
  CostTransactionType transaction_type = CostTransactionType::kIssue;
  base::Decimal quantity;
  base::Decimal unit_cost;
  base::Decimal total_cost;
  std::optional<base::Uuid> layer_id;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

struct RecordCostTransaction {
  std::string sku;
  CostTransactionType transaction_type = CostTransactionType::kReceipt;
  base::Decimal quantity;
  base::Decimal unit_cost;
  std::optional<base::Uuid> layer_id;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
};

struct CostTransactionFilter {
  std::optional<std::string> sku;
  std::optional<CostTransactionType> transaction_type;
  std::optional<uint32_t> limit;  // applied as given
};

struct CostVariance {
  base::Uuid id;
  std::string sku;
  VarianceType variance_type = VarianceType::kPurchase;
  base::Timestamp variance_date;
  base::Decimal standard_cost;
  base::Decimal actual_cost;
  base::Decimal variance_amount;   // actual - standard, per unit
  base::Decimal variance_percent;  // of the standard; 0 when the standard is 0
  base::Decimal quantity;
  base::Decimal total_variance;    // amount x quantity
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

struct RecordCostVariance {
  std::string sku;
  VarianceType variance_type = VarianceType::kPurchase;
  base::Decimal standard_cost;
  base::Decimal actual_cost;
  base::Decimal quantity;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
};

struct CostVarianceFilter {
  std::optional<std::string> sku;
  std::optional<VarianceType> variance_type;
  std::optional<uint32_t> limit;  // applied as given
};

struct CostAdjustment {
  base::Uuid id;
  std::string adjustment_number;
  std::string sku;
  CostAdjustmentType adjustment_type = CostAdjustmentType::kStandardCostUpdate;
  base::Decimal previous_cost;  // the standard cost when the request was made
  base::Decimal new_cost;
  base::Decimal adjustment_amount;
  std::string reason;
  std::optional<std::string> approved_by;
  std::optional<base::Timestamp> approved_at;
  CostAdjustmentStatus status = CostAdjustmentStatus::kPending;
  std::optional<std::string> created_by;
  base::Timestamp created_at;
};

struct CreateCostAdjustment {
  std::string sku;
  CostAdjustmentType adjustment_type = CostAdjustmentType::kStandardCostUpdate;
  base::Decimal new_cost;
  std::string reason;
  std::optional<std::string> created_by;
};

struct CostAdjustmentFilter {
  std::optional<std::string> sku;
  std::optional<CostAdjustmentStatus> status;
  std::optional<uint32_t> limit;  // applied as given
};

struct CostRollup {
  base::Uuid id;
  std::string sku;
  std::optional<base::Uuid> bom_id;
  base::Timestamp rollup_date;
  base::Decimal material_cost;
  base::Decimal labor_cost;
  base::Decimal overhead_cost;
  base::Decimal total_cost;
  base::Decimal previous_cost;  // total of the SKU's roll-up before this one
  base::Decimal cost_change;
  base::Timestamp created_at;
};

struct InventoryValuation {
  base::Decimal total_value;
  base::Decimal total_quantity;
  base::Decimal average_unit_cost;
  CostMethod cost_method = CostMethod::kAverage;
  base::Timestamp valuation_date;
};

struct SkuCostSummary {
  std::string sku;
  base::Decimal quantity_on_hand;
  base::Decimal standard_cost;
  base::Decimal average_cost;
  base::Decimal total_value;   // on hand at the average cost
  base::Decimal ytd_variance;  // variances of the current calendar year
};

}  // namespace veltrane::core
