// Manufacturing model: bills of materials with their component lines, and work orders with
// their routing tasks and material lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/manufacturing.h"

namespace veltrane::core {

// One component line of a bill of materials. The component may be named by product id, by SKU, by
// both or by neither, since both links are optional; name and quantity are required.
struct BomComponent {
  base::Uuid id;
  base::Uuid bom_id;
  std::optional<base::Uuid> component_product_id;
  std::optional<std::string> component_sku;
  std::string name;
  base::Decimal quantity;
  // Plain text here. A component created without a unit gets each, per CreateBomComponent.
  std::string unit_of_measure;
  std::optional<std::string> position;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct Bom {
  base::Uuid id;
  std::string bom_number;
  base::Uuid product_id;
  std::string name;
  std::optional<std::string> description;
  std::string revision;
  // A new Bom starts as a draft; revision is free text, not a number.
  BomStatus status = BomStatus::kDraft;
  std::optional<base::Uuid> created_by;
  std::optional<base::Uuid> updated_by;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<BomComponent> components;
};

struct CreateBomComponent {
  std::string name;
  base::Decimal quantity;
  std::optional<base::Uuid> component_product_id;
  std::optional<std::string> component_sku;
  std::optional<std::string> unit_of_measure;  // "each" when absent
  std::optional<std::string> position;
  std::optional<std::string> notes;
};

struct CreateBom {
  std::string name;
  base::Uuid product_id;
  std::optional<std::string> description;
  std::optional<std::string> revision;  // "A" when absent
  std::optional<base::Uuid> created_by;
  // Wrapped in optional, so an absent list and an empty list are different values to whatever
  // reads this request.
  std::optional<std::vector<CreateBomComponent>> components;
};

struct UpdateBom {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> revision;
  std::optional<BomStatus> status;
  std::optional<base::Uuid> updated_by;  // always written: NULL when absent
};

struct BomFilter {
  std::optional<base::Uuid> product_id;
  std::optional<BomStatus> status;
  std::optional<std::string> search;  // substring of the name or the number
  std::optional<std::uint32_t> limit;   // 100 when absent, no cap
  std::optional<std::uint32_t> offset;
};

// Hours are optional Decimals, so fractional values such as 1.25 fit. started_at and completed_at
// stay empty on a default-built task.
struct WorkOrderTask {
  base::Uuid id;
  base::Uuid work_order_id;
  // Defaults to 1 here and for any task created without a sequence, so several such tasks share
  // sequence 1.
  std::int32_t sequence = 1;
  std::string task_name;
  TaskStatus status = TaskStatus::kPending;
  std::optional<base::Decimal> estimated_hours;
  std::optional<base::Decimal> actual_hours;
  std::optional<base::Uuid> assigned_to;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Reserved and consumed quantities are kept as separate Decimals on each material line.
struct WorkOrderMaterial {
  base::Uuid id;
  base::Uuid work_order_id;
  std::optional<base::Uuid> component_id;
  std::string component_sku;
  std::string component_name;
  base::Decimal reserved_quantity;
  base::Decimal consumed_quantity;
  std::optional<base::Uuid> inventory_reservation_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// A new work order is planned, at normal priority and version 1. quantity_completed sits beside
// quantity_to_build, and nothing in the struct bounds it.
struct WorkOrder {
  base::Uuid id;
  std::string work_order_number;
  base::Uuid product_id;
  std::optional<base::Uuid> bom_id;
  std::optional<std::string> work_center_id;
  std::optional<base::Uuid> assigned_to;
  WorkOrderStatus status = WorkOrderStatus::kPlanned;
  WorkOrderPriority priority = WorkOrderPriority::kNormal;
  base::Decimal quantity_to_build;
  base::Decimal quantity_completed;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
  std::optional<base::Timestamp> actual_start;
  std::optional<base::Timestamp> actual_end;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::vector<WorkOrderTask> tasks;
  std::vector<WorkOrderMaterial> materials;
  std::int32_t version = 1;
};

struct CreateWorkOrderTask {
  std::string task_name;
  std::optional<std::int32_t> sequence;  // 1 when absent
  std::optional<base::Decimal> estimated_hours;
  std::optional<base::Uuid> assigned_to;
  std::optional<std::string> notes;
};

// Every field is optional, including status and both timestamps, so started_at and completed_at
// can be set directly.
struct UpdateWorkOrderTask {
  std::optional<std::int32_t> sequence;
  std::optional<std::string> task_name;
  std::optional<TaskStatus> status;
  std::optional<base::Decimal> estimated_hours;
  std::optional<base::Decimal> actual_hours;
  std::optional<base::Uuid> assigned_to;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
};

// Carries no consumed quantity and no reservation id; those exist only on the stored
// WorkOrderMaterial.
struct CreateWorkOrderMaterial {
  std::optional<base::Uuid> component_id;
  std::string component_sku;
  std::string component_name;
  base::Decimal reserved_quantity;
};

// Takes tasks but no materials list.
struct CreateWorkOrder {
  base::Uuid product_id;
  base::Decimal quantity_to_build;
  std::optional<base::Uuid> bom_id;
  std::optional<std::string> work_center_id;
  std::optional<base::Uuid> assigned_to;
  std::optional<WorkOrderPriority> priority;  // normal when absent
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
  std::optional<std::string> notes;
  std::vector<CreateWorkOrderTask> tasks;
};

// Every field is optional. Neither the quantities nor the product or BOM can be changed through
// this type.
struct UpdateWorkOrder {
  std::optional<WorkOrderStatus> status;
  std::optional<WorkOrderPriority> priority;
  std::optional<base::Uuid> assigned_to;
  std::optional<std::string> work_center_id;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
  std::optional<std::string> notes;
};

// The keyset position of the last row already seen: its stored created_at text and id text.
struct WorkOrderCursor {
  std::string created_at;
  std::string id;
};

struct WorkOrderFilter {
  std::optional<base::Uuid> product_id;
  std::optional<base::Uuid> bom_id;
  std::optional<base::Uuid> assigned_to;
  std::optional<WorkOrderStatus> status;
  std::optional<WorkOrderPriority> priority;
  std::optional<std::string> work_center_id;
  std::optional<bool> overdue_only;
  std::optional<WorkOrderCursor> cursor;
  std::optional<std::uint32_t> limit;   // 500 when absent, at most 1000
  std::optional<std::uint32_t> offset;  // ignored with a cursor
};

}  // namespace veltrane::core
