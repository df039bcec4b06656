// Record classes of quality control: inspections, non-conformance reports and quality holds.
// Their enum attributes show the variant names ("InProgress"); quantities are floats.
#pragma once

#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/quality.h"
#include "core/models/quality.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Defaults are kIncoming and kPending; reference_type is free text paired with reference_id rather
// than an enum.
struct Inspection {
  base::Uuid id;
  std::string inspection_number;
  core::InspectionType inspection_type = core::InspectionType::kIncoming;
  core::InspectionStatus status = core::InspectionStatus::kPending;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::string> inspector_id;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Defaults are kOpen, kInspection and kMinor; quantity_affected is kept as an exact Decimal.
struct NonConformance {
  base::Uuid id;
  std::string ncr_number;
  std::string sku;
  std::string description;
  core::NcrStatus status = core::NcrStatus::kOpen;
  core::NonConformanceSource source = core::NonConformanceSource::kInspection;
  core::Severity severity = core::Severity::kMinor;
  base::Decimal quantity_affected;
  static ClassDef py_class;
};

// placed_by is a required string, unlike Inspection's optional inspector_id.
struct QualityHold {
  base::Uuid id;
  std::string sku;
  std::string reason;
  base::Decimal quantity_held;
  core::HoldType hold_type = core::HoldType::kQualityInspection;
  std::string placed_by;
  static ClassDef py_class;
};

// Takes the core record by value so its strings can be moved into the result.
Inspection inspection_to_py(core::Inspection inspection);
NonConformance non_conformance_to_py(core::NonConformance report);
QualityHold quality_hold_to_py(core::QualityHold hold);

}  // namespace veltrane::python
