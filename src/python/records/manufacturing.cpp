/*
 * Exposes the manufacturing records to Python. Each record type has a constant field table, and
 * its static py_class is built from that table at constant initialization. Some classes also get a
 * text form, which fills a format string from the named fields in the order they are listed. The
 * *_to_py functions take a core model by value and build the matching record: strings and vectors
 * are moved, while identifiers, enums, decimals and timestamps are copied. Every record is
 * brace-initialized by position, so each struct's member order and each initializer list must stay
 * in step.
 */
#include "python/records/manufacturing.h"

#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Enum fields named through this alias are bound as form::Enum with EnumStyle::kText. The status
// and priority entries below use it.
template <class E>
using Text = form::Enum<E, EnumStyle::kText>;

// Entries follow Bom's member order, each pairing a member pointer with its Python-visible name.
// status is the only enum and goes through Text.
constexpr FieldDef kBomFields[] = {
    field<&Bom::id>("id"),
    field<&Bom::bom_number>("bom_number"),
    field<&Bom::name>("name"),
    field<&Bom::product_id>("product_id"),
    field<&Bom::status, Text<core::BomStatus>>("status"),
    field<&Bom::revision>("revision"),
    field<&Bom::created_at>("created_at"),
};

// quantity is the only entry here with a form: its base::Decimal is bound through
// form::DecimalFloat. The optional component_sku is listed like any plain member.
constexpr FieldDef kBomComponentFields[] = {
    field<&BomComponent::id>("id"),
    field<&BomComponent::bom_id>("bom_id"),
    field<&BomComponent::component_sku>("component_sku"),
    field<&BomComponent::name>("name"),
    field<&BomComponent::quantity, form::DecimalFloat>("quantity"),
    field<&BomComponent::unit_of_measure>("unit_of_measure"),
};

// Two enums, status and priority, are bound as text. Both Decimal quantities go through
// form::DecimalFloat.
constexpr FieldDef kWorkOrderFields[] = {
    field<&WorkOrder::id>("id"),
    field<&WorkOrder::work_order_number>("work_order_number"),
    field<&WorkOrder::product_id>("product_id"),
    field<&WorkOrder::bom_id>("bom_id"),
    field<&WorkOrder::status, Text<core::WorkOrderStatus>>("status"),
    field<&WorkOrder::priority, Text<core::WorkOrderPriority>>("priority"),
    field<&WorkOrder::quantity_to_build, form::DecimalFloat>("quantity_to_build"),
    field<&WorkOrder::quantity_completed, form::DecimalFloat>("quantity_completed"),
    field<&WorkOrder::version>("version"),
    field<&WorkOrder::created_at>("created_at"),
    field<&WorkOrder::updated_at>("updated_at"),
};

// Only this table gives second-argument texts: the status choices and the timestamp format of the
// two optional schedule bounds.
constexpr FieldDef kProductionBatchFields[] = {
    field<&ProductionBatch::id>("id"),
    field<&ProductionBatch::name>("name"),
    field<&ProductionBatch::status, Text<core::ProductionBatchStatus>>(
        "status", "planned, in_progress, completed, cancelled"),
    field<&ProductionBatch::vendor_id>("vendor_id"),
    field<&ProductionBatch::work_order_ids>("work_order_ids"),
    field<&ProductionBatch::notes>("notes"),
    field<&ProductionBatch::scheduled_start>("scheduled_start", "RFC 3339 timestamp"),
    field<&ProductionBatch::scheduled_end>("scheduled_end", "RFC 3339 timestamp"),
    field<&ProductionBatch::created_at>("created_at"),
    field<&ProductionBatch::updated_at>("updated_at"),
};

}  // namespace

// The three {} are filled from bom_number, name and status in that order. For example, bom_number
// "B-7" and name "Frame" give number='B-7', name='Frame'.
constinit ClassDef Bom::py_class = record_class<Bom, kBomFields>(
    "Bom", "Bill of Materials data.",
    &text_form<Bom, kBomFields, "Bom(number='{}', name='{}', status='{}')", "bom_number", "name",
               "status">);

// The name is quoted but the quantity after qty= is not.
constinit ClassDef BomComponent::py_class = record_class<BomComponent, kBomComponentFields>(
    "BomComponent", "BOM component data.",
    &text_form<BomComponent, kBomComponentFields, "BomComponent(name='{}', qty={})", "name",
               "quantity">);

// The completed quantity comes before the quantity to build: qty=3/10.
constinit ClassDef WorkOrder::py_class = record_class<WorkOrder, kWorkOrderFields>(
    "WorkOrder", "Work order data.",
    &text_form<WorkOrder, kWorkOrderFields, "WorkOrder(number='{}', status='{}', qty={}/{})",
               "work_order_number", "status", "quantity_completed", "quantity_to_build">);

// ProductionBatch is the only manufacturing record registered without a text form argument.
constinit ClassDef ProductionBatch::py_class =
    record_class<ProductionBatch, kProductionBatchFields>(
        "ProductionBatch", "A batch grouping multiple work orders for coordinated production.");

// The core Bom is taken by value so its three strings can be moved. Initialization is positional:
// id and product_id are both Uuid, so reordering either list would still compile and silently swap
// them.
Bom bom_to_py(core::Bom bom) {
  return Bom{bom.id,         std::move(bom.bom_number), std::move(bom.name),
             bom.product_id, bom.status,                std::move(bom.revision),
             bom.created_at};
}

// The optional component_sku is moved as a whole, so an absent SKU stays absent. The Decimal
// quantity is copied unchanged.
BomComponent bom_component_to_py(core::BomComponent component) {
  return BomComponent{component.id,
                      component.bom_id,
                      std::move(component.component_sku),
                      std::move(component.name),
                      component.quantity,
                      std::move(component.unit_of_measure)};
}

// quantity_to_build and quantity_completed are both Decimal, and product_id and id are both Uuid.
// Their order here must match the struct, or the values swap unnoticed. Only work_order_number is
// moved.
WorkOrder work_order_to_py(core::WorkOrder w) {
  return WorkOrder{w.id,          std::move(w.work_order_number),
                   w.product_id,  w.bom_id,
                   w.status,      w.priority,
                   w.quantity_to_build, w.quantity_completed,
                   w.version,     w.created_at,
                   w.updated_at};
}

// work_order_ids is moved whole, keeping the core batch's order. vendor_id, notes and the schedule
// bounds pass through empty when unset.
ProductionBatch production_batch_to_py(core::ProductionBatch b) {
  return ProductionBatch{b.id,         std::move(b.name),           b.status,
                         b.vendor_id,  std::move(b.work_order_ids), std::move(b.notes),
                         b.scheduled_start, b.scheduled_end,        b.created_at,
                         b.updated_at};
}

}  // namespace veltrane::python
