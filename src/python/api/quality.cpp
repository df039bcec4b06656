/*
 * Binds quality control to a Python class: inspections, non-conformance reports and quality holds.
 * Creating methods read enum words leniently, with each unknown word falling back to a default.
 * The list methods read enum filters strictly and refuse unknown texts with a prefixed message.
 * Quantities arrive as Python floats and are converted to decimals. Each method parses its IDs
 * before making a single storage call: listing goes through the embedded facade, and everything
 * else goes through the quality repository.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "db/backend.h"
#include "db/repos/quality.h"
#include "embedded/facade/manufacturing.h"
#include "python/api/manufacturing.h"
#include "python/binding/frame.h"
#include "python/records/quality.h"
#include "python/values/amount.h"
#include "python/values/conversions.h"
#include "python/values/list_filters.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Creating never refuses an enum text: each word list below falls back to its default, while
// the list filters read the stored texts strictly.
core::InspectionType lenient_inspection_type(const std::string& text) {
  // Lowered as a whole without trimming, so "FINAL" gives kFinal but " final" falls through to
  // kIncoming.
  const std::string lower = base::to_lower(text);
  if (lower == "receiving") return core::InspectionType::kReceiving;
  if (lower == "in_process") return core::InspectionType::kInProcess;
  if (lower == "final") return core::InspectionType::kFinal;
  if (lower == "random") return core::InspectionType::kRandom;
  // kIncoming has no word of its own here; "incoming" and any unmatched text both reach it.
  return core::InspectionType::kIncoming;
}

core::NonConformanceSource lenient_source(const std::string& text) {
  const std::string lower = base::to_lower(text);
  // Short aliases are accepted beside the long forms: "customer", "supplier" and "production" map
  // like "customer_complaint", "supplier_issue" and "production_defect".
  if (lower == "customer_complaint" || lower == "customer") {
    return core::NonConformanceSource::kCustomerComplaint;
  }
  if (lower == "internal_audit") return core::NonConformanceSource::kInternalAudit;
  if (lower == "supplier_issue" || lower == "supplier") {
    return core::NonConformanceSource::kSupplierIssue;
  }
  if (lower == "production_defect" || lower == "production") {
    return core::NonConformanceSource::kProductionDefect;
  }
  if (lower == "shipping_damage") return core::NonConformanceSource::kShippingDamage;
  // No branch checks "inspection", so that word and any unknown text both land on kInspection.
  return core::NonConformanceSource::kInspection;
}

core::Severity lenient_severity(const std::string& text) {
  const std::string lower = base::to_lower(text);
  if (lower == "critical") return core::Severity::kCritical;
  if (lower == "major") return core::Severity::kMajor;
  if (lower == "observation") return core::Severity::kObservation;
  // "minor" and any unknown text both give kMinor.
  return core::Severity::kMinor;
}

template <core::DomainEnum E>
std::optional<E> strict_filter(const std::optional<std::string>& text, std::string_view refusal) {
  // An absent filter stays absent. Present text must name an enum value, or parse_enum_text throws
  // with the given refusal prefix.
  if (!text) return std::nullopt;
  return parse_enum_text<E>(*text, refusal);
}

Inspection create_inspection(const QualityApi& api, std::string reference_type,
                             std::string reference_id, std::string inspection_type,
                             std::optional<std::string> inspector_id) {
  core::CreateInspection input;
  // The type is read first but cannot fail, so the reference ID is the only argument here that can
  // be refused.
  input.inspection_type = lenient_inspection_type(inspection_type);
  input.reference_id = parse_uuid_arg(reference_id, "reference", UuidFault::kOmitted);
  input.reference_type = std::move(reference_type);
  // inspector_id stays a free string and is not parsed as a UUID.
  input.inspector_id = std::move(inspector_id);
  return inspection_to_py(api.store().backend().quality().create_inspection(input));
}

std::optional<Inspection> get_inspection(const QualityApi& api, std::string id) {
  return optional_to_py<Inspection>(
      api.store().backend().quality().get_inspection(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &inspection_to_py);
}

std::vector<Inspection> list_inspections(
    const QualityApi& api, std::optional<std::string> inspection_type,
    std::optional<std::string> status, std::optional<std::string> reference_type,
    std::optional<std::string> reference_id, std::optional<std::string> inspector_id,
    std::optional<std::string> from_date, std::optional<std::string> to_date,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  core::InspectionFilter filter;
  // Filters are read in this order, so when several arguments are bad, the inspection type is
  // reported first.
  filter.inspection_type =
      strict_filter<core::InspectionType>(inspection_type, "Invalid inspection type: ");
  filter.status = strict_filter<core::InspectionStatus>(status, "Invalid inspection status: ");
  // Only reference_id is parsed as a UUID; reference_type and inspector_id are passed on as plain
  // strings.
  filter.reference_id = parse_opt_uuid_filter(reference_id, "reference_id");
  filter.from_date = parse_opt_timestamp_filter(from_date, "from_date");
  filter.to_date = parse_opt_timestamp_filter(to_date, "to_date");
  filter.reference_type = std::move(reference_type);
  filter.inspector_id = std::move(inspector_id);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<Inspection>(embedded::quality_list_inspections(api.store().backend(), filter),
                                &inspection_to_py);
}

// An inspection without items comes out in progress, however often it is completed.
Inspection complete_inspection(const QualityApi& api, std::string id) {
  return inspection_to_py(
      api.store().backend().quality().complete(parse_uuid_arg(id, "", UuidFault::kOmitted)));
}

NonConformance create_ncr(const QualityApi& api, std::string sku, std::string description,
                          Amount quantity_affected, std::string source, std::string severity) {
  core::CreateNonConformance input;
  // Source and severity cannot fail, so the quantity is the only argument of create_ncr that can
  // be refused.
  input.source = lenient_source(source);
  input.severity = lenient_severity(severity);
  // The Python float is converted to a decimal, with quantity_affected given to the converter as
  // the argument name.
  input.quantity_affected = decimal_from_py_float(quantity_affected, "quantity_affected");
  input.sku = std::move(sku);
  input.description = std::move(description);
  return non_conformance_to_py(api.store().backend().quality().create_ncr(input));
}

std::vector<NonConformance> list_ncrs(
    const QualityApi& api, std::optional<std::string> source, std::optional<std::string> severity,
    std::optional<std::string> status, std::optional<std::string> sku,
    std::optional<std::string> lot_number, std::optional<std::string> assigned_to,
    std::optional<std::string> from_date, std::optional<std::string> to_date,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  core::NonConformanceFilter filter;
  // Strict here, unlike creation: a word such as "customer" is accepted by create_ncr but refused
  // as a filter unless it is itself a stored text.
  filter.source = strict_filter<core::NonConformanceSource>(source, "Invalid NCR source: ");
  filter.severity = strict_filter<core::Severity>(severity, "Invalid NCR severity: ");
  filter.status = strict_filter<core::NcrStatus>(status, "Invalid NCR status: ");
  filter.from_date = parse_opt_timestamp_filter(from_date, "from_date");
  filter.to_date = parse_opt_timestamp_filter(to_date, "to_date");
  // sku, lot_number and assigned_to are passed on as plain strings.
  filter.sku = std::move(sku);
  filter.lot_number = std::move(lot_number);
  filter.assigned_to = std::move(assigned_to);
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<NonConformance>(embedded::quality_list_ncrs(api.store().backend(), filter),
                                    &non_conformance_to_py);
}

// The method takes no hold type and no placer: every hold is a quality-inspection hold placed
// by nobody in particular.
QualityHold create_hold(const QualityApi& api, std::string sku, std::string reason,
                        Amount quantity) {
  core::CreateQualityHold input;
  input.quantity_held = decimal_from_py_float(quantity, "quantity");
  input.sku = std::move(sku);
  input.reason = std::move(reason);
  input.hold_type = core::HoldType::kQualityInspection;
  return quality_hold_to_py(api.store().backend().quality().create_hold(input));
}

QualityHold release_hold(const QualityApi& api, std::string id, std::string released_by,
                         std::optional<std::string> release_notes) {
  // The hold ID is parsed before the release input is built. released_by is required, while the
  // notes may be absent.
  const base::Uuid hold = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::ReleaseQualityHold input{std::move(released_by), std::move(release_notes)};
  return quality_hold_to_py(api.store().backend().quality().release_hold(hold, input));
}

// Empty words: a failure shows the store's own text, with no prefix.
constexpr MethodDef kQualityMethods[] = {
    api_method<&create_inspection,
               "create_inspection($self, reference_type, reference_id, inspection_type, "
               "inspector_id=None)\n--\n\n">(),
    api_method<&get_inspection, "get_inspection($self, id)\n--\n\n">(),
    api_method<&list_inspections,
               "list_inspections($self, inspection_type=None, status=None, "
               "reference_type=None, reference_id=None, inspector_id=None, from_date=None, "
               "to_date=None, limit=None, offset=None)\n--\n\n"
               "List inspections with optional filtering and pagination.">(),
    api_method<&complete_inspection, "complete_inspection($self, id)\n--\n\n">(),
    api_method<&create_ncr,
               "create_ncr($self, sku, description, quantity_affected, source, "
               "severity)\n--\n\n">(),
    api_method<&list_ncrs,
               "list_ncrs($self, source=None, severity=None, status=None, sku=None, "
               "lot_number=None, assigned_to=None, from_date=None, to_date=None, limit=None, "
               "offset=None)\n--\n\n"
               "List non-conformance reports with optional filtering and pagination.">(),
    api_method<&create_hold, "create_hold($self, sku, reason, quantity)\n--\n\n">(),
    api_method<&release_hold, "release_hold($self, id, released_by, release_notes=None)\n--\n\n">(),
};

}  // namespace

// The class has an empty Python docstring, like the empty failure words of its methods.
constinit ClassDef QualityApi::py_class =
    module_made_class<QualityApi>("QualityApi", "", kQualityMethods);

}  // namespace veltrane::python
