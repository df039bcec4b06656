// Record classes of manufacturing: bills of materials with their components, work orders and
// production batches. Quantities are in the float regime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/manufacturing.h"
#include "core/models/manufacturing.h"
#include "core/models/production_batch.h"
#include "core/enums/production_batch.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Python-facing bill of materials; a default-built value starts in BomStatus::kDraft.
struct Bom {
  base::Uuid id;
  std::string bom_number;
  std::string name;
  base::Uuid product_id;
  core::BomStatus status = core::BomStatus::kDraft;
  std::string revision;
  base::Timestamp created_at;
  // One ClassDef is shared by every Bom; it is defined in the .cpp with constinit from kBomFields.
  static ClassDef py_class;
};

struct BomComponent {
  base::Uuid id;
  base::Uuid bom_id;
  // Empty when the component has no SKU; the converter moves it through unchanged.
  std::optional<std::string> component_sku;
  std::string name;
  base::Decimal quantity;
  std::string unit_of_measure;
  static ClassDef py_class;
};

struct WorkOrder {
  base::Uuid id;
  std::string work_order_number;
  base::Uuid product_id;
  // A work order need not name a BOM.
  std::optional<base::Uuid> bom_id;
  core::WorkOrderStatus status = core::WorkOrderStatus::kPlanned;
  core::WorkOrderPriority priority = core::WorkOrderPriority::kNormal;
  base::Decimal quantity_to_build;
  base::Decimal quantity_completed;
  // Starts at 1 only for a default-built record; work_order_to_py copies the stored version.
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct ProductionBatch {
  base::Uuid id;
  std::string name;
  core::ProductionBatchStatus status = core::ProductionBatchStatus::kPlanned;
  std::optional<base::Uuid> vendor_id;
  // Holds the member work orders in the order the core batch lists them.
  std::vector<base::Uuid> work_order_ids;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Each converter takes the core model by value, so callers can pass a temporary or std::move a
// value they no longer need.
Bom bom_to_py(core::Bom bom);
BomComponent bom_component_to_py(core::BomComponent component);
WorkOrder work_order_to_py(core::WorkOrder work_order);
ProductionBatch production_batch_to_py(core::ProductionBatch batch);

}  // namespace veltrane::python
