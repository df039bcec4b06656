// Quality model: inspections with their items, non-conformance reports, quality holds and
// the defect-code catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/quality.h"

namespace veltrane::core {

// One inspected unit of stock, identified by sku and optionally by lot and serial; pass and fail
// quantities, defects and result are what RecordItemResult carries for it by item id.
struct InspectionItem {
  base::Uuid id;
  base::Uuid inspection_id;
  std::string sku;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  base::Decimal quantity_inspected;
  base::Decimal quantity_passed;
  base::Decimal quantity_failed;
  // A list, so one item can carry several defect codes.
  std::vector<std::string> defect_codes;
  std::optional<base::json::Value> measurements;
  // Starts pending, as CreateInspectionItem carries no result.
  InspectionResult result = InspectionResult::kPending;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

// An inspection of some other record, named by the reference_type and reference_id pair, with its
// items held inline.
struct Inspection {
  base::Uuid id;
  std::string inspection_number;
  InspectionType inspection_type = InspectionType::kReceiving;
  // Free text rather than an enum, so the kind of referenced record is not fixed by this type.
  std::string reference_type;
  base::Uuid reference_id;
  // Starts pending; UpdateInspection.status is the only field shown that changes it.
  InspectionStatus status = InspectionStatus::kPending;
  std::optional<std::string> inspector_id;
  // scheduled_at can be given on create and update; started_at and completed_at have no create or
  // update field here.
  std::optional<base::Timestamp> scheduled_at;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  std::vector<InspectionItem> items;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateInspectionItem {
  std::string sku;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  base::Decimal quantity_inspected;
};

// Creates the inspection together with its items in one request.
struct CreateInspection {
  InspectionType inspection_type = InspectionType::kReceiving;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::string> inspector_id;
  std::optional<base::Timestamp> scheduled_at;
  std::optional<std::string> notes;
  std::vector<CreateInspectionItem> items;
};

struct UpdateInspection {
  std::optional<InspectionStatus> status;
  std::optional<std::string> inspector_id;
  std::optional<base::Timestamp> scheduled_at;
  std::optional<std::string> notes;
};

// Reports the outcome for one item by item_id; passed and failed are both given, neither is
// derived from the other.
struct RecordItemResult {
  base::Uuid item_id;
  base::Decimal quantity_passed;
  base::Decimal quantity_failed;
  InspectionResult result = InspectionResult::kPending;
  // Not optional, so an empty list is a value rather than an absence.
  std::vector<std::string> defect_codes;
  std::optional<base::json::Value> measurements;  // absent clears what was stored
  std::optional<std::string> notes;               // absent clears what was stored
};

// The keyset position of the last row already seen: its stored created_at text and id text.
struct QualityCursor {
  // Shared by InspectionFilter and NonConformanceFilter.
  std::string created_at;
  std::string id;
};

struct InspectionFilter {
  std::optional<InspectionType> inspection_type;
  std::optional<InspectionStatus> status;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> inspector_id;
  std::optional<base::Timestamp> from_date;  // inclusive, on created_at
  std::optional<base::Timestamp> to_date;    // inclusive, on created_at
  std::optional<QualityCursor> cursor;
  std::optional<std::uint32_t> limit;   // 500 when absent, at most 1000
  std::optional<std::uint32_t> offset;  // ignored with a cursor
};

// inspection_id is optional even though source defaults to kInspection.
struct NonConformance {
  base::Uuid id;
  std::string ncr_number;
  std::optional<base::Uuid> inspection_id;
  NonConformanceSource source = NonConformanceSource::kInspection;
  // Reports start minor and open.
  Severity severity = Severity::kMinor;
  NcrStatus status = NcrStatus::kOpen;
  std::string sku;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  base::Decimal quantity_affected;
  std::string description;
  std::optional<std::string> root_cause;
  std::optional<std::string> corrective_action;
  std::optional<std::string> preventive_action;
  // Disposition and its quantity are separate optionals, so one can be set without the other.
  std::optional<Disposition> disposition;
  std::optional<base::Decimal> disposition_quantity;
  std::optional<std::string> assigned_to;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  // UpdateNonConformance has no field for this timestamp.
  std::optional<base::Timestamp> closed_at;
};

struct CreateNonConformance {
  std::string sku;
  std::string description;
  base::Decimal quantity_affected;
  NonConformanceSource source = NonConformanceSource::kInspection;
  Severity severity = Severity::kMinor;
  std::optional<base::Uuid> inspection_id;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  std::optional<std::string> assigned_to;
};

// Has no sku, description or quantity fields, so those stay as created.
struct UpdateNonConformance {
  std::optional<NcrStatus> status;
  std::optional<Severity> severity;
  std::optional<std::string> root_cause;
  std::optional<std::string> corrective_action;
  std::optional<std::string> preventive_action;
  std::optional<Disposition> disposition;
  std::optional<base::Decimal> disposition_quantity;
  std::optional<std::string> assigned_to;
};

struct NonConformanceFilter {
  std::optional<NonConformanceSource> source;
  std::optional<Severity> severity;
  std::optional<NcrStatus> status;
  std::optional<std::string> sku;
  std::optional<std::string> lot_number;
  std::optional<std::string> assigned_to;
  std::optional<base::Timestamp> from_date;
  std::optional<base::Timestamp> to_date;
  // The same QualityCursor type as inspections use.
  std::optional<QualityCursor> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Stock held back for quality reasons, optionally narrowed to a lot, serial or location, and
// optionally tied to a report or inspection.
struct QualityHold {
  base::Uuid id;
  std::string sku;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  // An integer, unlike the other ids here, which are Uuid.
  std::optional<std::int32_t> location_id;
  base::Decimal quantity_held;
  std::string reason;
  HoldType hold_type = HoldType::kQualityInspection;
  std::optional<base::Uuid> ncr_id;
  std::optional<base::Uuid> inspection_id;
  std::string placed_by;
  // ReleaseQualityHold carries the same released_by and release_notes fields.
  std::optional<std::string> released_by;
  std::optional<std::string> release_notes;
  base::Timestamp placed_at;
  std::optional<base::Timestamp> released_at;
  std::optional<base::Timestamp> expires_at;  // kept, never judged
};

// placed_by is required, matching its non-optional type on QualityHold.
struct CreateQualityHold {
  std::string sku;
  std::string reason;
  std::string placed_by;
  base::Decimal quantity_held;
  HoldType hold_type = HoldType::kQualityInspection;
  std::optional<std::string> lot_number;
  std::optional<std::string> serial_number;
  std::optional<std::int32_t> location_id;
  std::optional<base::Uuid> ncr_id;
  std::optional<base::Uuid> inspection_id;
  std::optional<base::Timestamp> expires_at;
};

// released_by is required and release_notes optional, matching their types on QualityHold.
struct ReleaseQualityHold {
  std::string released_by;
  std::optional<std::string> release_notes;
};

struct QualityHoldFilter {
  std::optional<std::string> sku;
  std::optional<std::string> lot_number;
  std::optional<HoldType> hold_type;
  std::optional<std::int32_t> location_id;
  std::optional<bool> active_only;
  std::optional<std::uint32_t> limit;  // 100 when absent, no cap
  std::optional<std::uint32_t> offset;
};

struct DefectCode {
  base::Uuid id;
  std::string code;
  std::string name;
  std::optional<std::string> description;
  std::string category;
  // Catalogue entries default to minor severity and active.
  Severity severity = Severity::kMinor;
  bool is_active = true;
  base::Timestamp created_at;
};

// Has no is_active field, so a create request cannot set one.
struct CreateDefectCode {
  std::string code;
  std::string name;
  std::string category;
  Severity severity = Severity::kMinor;
  std::optional<std::string> description;
};

}  // namespace veltrane::core
