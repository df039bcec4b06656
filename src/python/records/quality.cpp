/*
 * Defines the Python class descriptions for inspections, non-conformance reports and quality
 * holds, and the functions that build those records from the core models. Each class comes from a
 * constexpr field table that pairs a member pointer with its attribute name, plus an optional form
 * that controls how the value is shown. The conversion functions take the core record by value,
 * move its strings out and copy everything else, listing values in the order the record's members
 * are declared. Only Inspection is given a custom text form.
 */
#include "python/records/quality.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Short alias so the tables below can mark enum fields with the name style in one word.
template <class E>
using Name = form::Enum<E, EnumStyle::kName>;

// reference_type is a plain string field with no form, unlike the three typed enums in this table.
constexpr FieldDef kInspectionFields[] = {
    field<&Inspection::id>("id"),
    field<&Inspection::inspection_number>("inspection_number"),
    field<&Inspection::inspection_type, Name<core::InspectionType>>("inspection_type"),
    field<&Inspection::status, Name<core::InspectionStatus>>("status"),
    field<&Inspection::reference_type>("reference_type"),
    field<&Inspection::reference_id>("reference_id"),
    field<&Inspection::inspector_id>("inspector_id"),
    field<&Inspection::notes>("notes"),
    field<&Inspection::created_at>("created_at"),
};

// quantity_affected is a Decimal in the record but is exposed through form::DecimalFloat; the enum
// fields use the name style.
constexpr FieldDef kNonConformanceFields[] = {
    field<&NonConformance::id>("id"),
    field<&NonConformance::ncr_number>("ncr_number"),
    field<&NonConformance::sku>("sku"),
    field<&NonConformance::description>("description"),
    field<&NonConformance::status, Name<core::NcrStatus>>("status"),
    field<&NonConformance::source, Name<core::NonConformanceSource>>("source"),
    field<&NonConformance::severity, Name<core::Severity>>("severity"),
    field<&NonConformance::quantity_affected, form::DecimalFloat>("quantity_affected"),
};

// hold_type is the only enum here; quantity_held uses the same DecimalFloat form as
// quantity_affected.
constexpr FieldDef kQualityHoldFields[] = {
    field<&QualityHold::id>("id"),
    field<&QualityHold::sku>("sku"),
    field<&QualityHold::reason>("reason"),
    field<&QualityHold::quantity_held, form::DecimalFloat>("quantity_held"),
    field<&QualityHold::hold_type, Name<core::HoldType>>("hold_type"),
    field<&QualityHold::placed_by>("placed_by"),
};

}  // namespace

// Each {} in the format is filled, in order, by the value of the field named after it:
// inspection_number first, then status. The empty string is the doc argument.
constinit ClassDef Inspection::py_class = record_class<Inspection, kInspectionFields>(
    "Inspection", "",
    &text_form<Inspection, kInspectionFields, "Inspection(number='{}', status='{}')",
               "inspection_number", "status">);

// Built from a name alone, so no doc and no custom text form are supplied for this class.
constinit ClassDef NonConformance::py_class =
    record_class<NonConformance, kNonConformanceFields>("NonConformance");

constinit ClassDef QualityHold::py_class =
    record_class<QualityHold, kQualityHoldFields>("QualityHold");

// Aggregate initialisation is positional, so these values must stay in the declaration order of
// Inspection's members; reordering the struct would silently put values into the wrong members.
Inspection inspection_to_py(core::Inspection i) {
  return Inspection{i.id,
                    std::move(i.inspection_number),
                    i.inspection_type,
                    i.status,
                    std::move(i.reference_type),
                    i.reference_id,
                    std::move(i.inspector_id),
                    std::move(i.notes),
                    i.created_at};
}

// Positional like inspection_to_py: the order must match NonConformance's members.
NonConformance non_conformance_to_py(core::NonConformance n) {
  return NonConformance{n.id,       std::move(n.ncr_number), std::move(n.sku),
                        std::move(n.description), n.status,  n.source,
                        n.severity, n.quantity_affected};
}

// Strings are moved out of the by-value argument; the uuid, decimal and enum are copied.
QualityHold quality_hold_to_py(core::QualityHold h) {
  return QualityHold{h.id,           std::move(h.sku), std::move(h.reason), h.quantity_held,
                     h.hold_type,    std::move(h.placed_by)};
}

}  // namespace veltrane::python
