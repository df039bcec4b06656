// Production batch model: a named group of work orders with a vendor, a schedule window and a
// status; the membership is a list of work order ids that nothing checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/production_batch.h"

namespace veltrane::core {

struct ProductionBatch {
  base::Uuid id;
  std::string name;
  ProductionBatchStatus status = ProductionBatchStatus::kPlanned;
  std::optional<base::Uuid> vendor_id;
  std::vector<base::Uuid> work_order_ids;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateProductionBatch {
  std::string name;
  std::optional<base::Uuid> vendor_id;
  std::vector<base::Uuid> work_order_ids;  // kept as given, repeats included
  std::optional<std::string> notes;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
};

// Absent fields keep their stored values; the membership changes only through its own calls.
struct UpdateProductionBatch {
  std::optional<std::string> name;
  std::optional<base::Uuid> vendor_id;
  std::optional<ProductionBatchStatus> status;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> scheduled_start;
  std::optional<base::Timestamp> scheduled_end;
};

struct ProductionBatchFilter {
  std::optional<ProductionBatchStatus> status;
  std::optional<base::Uuid> vendor_id;
  std::optional<std::uint32_t> limit;   // 500 when absent, at most 1000
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
