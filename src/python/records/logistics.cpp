/*
 * Turns logistics domain records into the flat structs that Python reads, and describes each
 * struct to the binding layer. Each *_to_py function takes its core record by value, moves out the
 * strings and vectors it can reuse, and copies the rest into the Python struct by aggregate
 * initialization. The brace order therefore has to follow the member order declared in
 * logistics.h. Nested lists (zone conditions, cycle count lines, transfer and inbound items) are
 * converted one element at a time after the outer struct is built. The FieldDef tables name each
 * attribute and choose its value form. Each py_class pairs a struct with its table, a Python name
 * and, for some, a docstring and a text form.
 */
#include "python/records/logistics.h"

#include <string>
#include <utility>

#include "python/binding/classes.h"
#include "python/values/value_forms.h"

namespace veltrane::python {
namespace {

// Attribute table for Lot. quantity_remaining uses the float form and status uses the kName enum
// style. Fields given no form convert by their C++ type, and that includes the optional
// expiration_date.
constexpr FieldDef kLotFields[] = {
    field<&Lot::id>("id"),
    field<&Lot::lot_number>("lot_number"),
    field<&Lot::sku>("sku"),
    field<&Lot::quantity_remaining, form::DecimalFloat>("quantity_remaining"),
    field<&Lot::status, form::Enum<core::LotStatus, EnumStyle::kName>>("status"),
    field<&Lot::expiration_date>("expiration_date"),
    field<&Lot::created_at>("created_at"),
};

// A serial number carries no quantity, so status is the only field that needs a form. It uses the
// kName enum style, the same as lots, waves and picks.
constexpr FieldDef kSerialNumberFields[] = {
    field<&SerialNumber::id>("id"),
    field<&SerialNumber::serial>("serial"),
    field<&SerialNumber::sku>("sku"),
    field<&SerialNumber::status, form::Enum<core::SerialStatus, EnumStyle::kName>>("status"),
    field<&SerialNumber::created_at>("created_at"),
};

// wave_to_py has already turned warehouse_id into decimal text, so the field needs no form.
// order_count and pick_count convert as plain 32-bit integers.
constexpr FieldDef kWaveFields[] = {
    field<&Wave::id>("id"),
    field<&Wave::wave_number>("wave_number"),
    field<&Wave::warehouse_id>("warehouse_id"),
    field<&Wave::status, form::Enum<core::WaveStatus, EnumStyle::kName>>("status"),
    field<&Wave::order_count>("order_count"),
    field<&Wave::pick_count>("pick_count"),
};

// Both pick quantities use the float form. A requested 2.50 and a picked 2.5 therefore reach
// Python as the same float, and the decimal scale is lost on this side.
constexpr FieldDef kPickTaskFields[] = {
    field<&PickTask::id>("id"),
    field<&PickTask::order_id>("order_id"),
    field<&PickTask::sku>("sku"),
    field<&PickTask::quantity_requested, form::DecimalFloat>("quantity_requested"),
    field<&PickTask::quantity_picked, form::DecimalFloat>("quantity_picked"),
    field<&PickTask::status, form::Enum<core::PickStatus, EnumStyle::kName>>("status"),
};

// All three shipment enums (status, carrier, shipping_method) use the kText style. The optional
// tracking fields and the version counter convert by their C++ type.
constexpr FieldDef kShipmentFields[] = {
    field<&Shipment::id>("id"),
    field<&Shipment::shipment_number>("shipment_number"),
    field<&Shipment::order_id>("order_id"),
    field<&Shipment::status, form::Enum<core::ShipmentStatus, EnumStyle::kText>>("status"),
    field<&Shipment::carrier, form::Enum<core::ShippingCarrier, EnumStyle::kText>>("carrier"),
    field<&Shipment::shipping_method, form::Enum<core::ShippingMethod, EnumStyle::kText>>(
        "shipping_method"),
    field<&Shipment::tracking_number>("tracking_number"),
    field<&Shipment::tracking_url>("tracking_url"),
    field<&Shipment::recipient_name>("recipient_name"),
    field<&Shipment::shipping_address>("shipping_address"),
    field<&Shipment::version>("version"),
    field<&Shipment::created_at>("created_at"),
    field<&Shipment::updated_at>("updated_at"),
};

// Only the two timestamps carry a doc string. The three string vectors have no form and convert by
// their type.
constexpr FieldDef kShippingZoneFields[] = {
    field<&ShippingZone::id>("id"),
    field<&ShippingZone::name>("name"),
    field<&ShippingZone::countries>("countries"),
    field<&ShippingZone::regions>("regions"),
    field<&ShippingZone::postal_codes>("postal_codes"),
    field<&ShippingZone::priority>("priority"),
    field<&ShippingZone::is_active>("is_active"),
    field<&ShippingZone::created_at>("created_at", "RFC 3339 timestamp"),
    field<&ShippingZone::updated_at>("updated_at", "RFC 3339 timestamp"),
};

// base_rate uses the exact text form, so money is not rounded through a float. The method_type doc
// lists the values Python sees, and it has to change along with core::ShippingMethodType.
// conditions holds ShippingCondition values whose decimals zone_shipping_method_to_py has already
// turned into strings.
constexpr FieldDef kZoneShippingMethodFields[] = {
    field<&ZoneShippingMethod::id>("id"),
    field<&ZoneShippingMethod::zone_id>("zone_id"),
    field<&ZoneShippingMethod::name>("name"),
    field<&ZoneShippingMethod::carrier>("carrier"),
    field<&ZoneShippingMethod::method_type,
          form::Enum<core::ShippingMethodType, EnumStyle::kText>>(
        "method_type", "flat, weight_based, price_based, calculated, free"),
    field<&ZoneShippingMethod::base_rate, form::DecimalText>("base_rate", "Exact decimal string"),
    field<&ZoneShippingMethod::currency>("currency"),
    field<&ZoneShippingMethod::min_delivery_days>("min_delivery_days"),
    field<&ZoneShippingMethod::max_delivery_days>("max_delivery_days"),
    field<&ZoneShippingMethod::conditions>("conditions"),
    field<&ZoneShippingMethod::is_active>("is_active"),
    field<&ZoneShippingMethod::created_at>("created_at", "RFC 3339 timestamp"),
    field<&ZoneShippingMethod::updated_at>("updated_at", "RFC 3339 timestamp"),
};

// A calculated rate has no id or timestamps of its own. It points to its method through method_id
// and, like the method, gives the money as exact decimal text.
constexpr FieldDef kZoneShippingRateFields[] = {
    field<&ZoneShippingRate::method_id>("method_id"),
    field<&ZoneShippingRate::method_name>("method_name"),
    field<&ZoneShippingRate::carrier>("carrier"),
    field<&ZoneShippingRate::rate, form::DecimalText>("rate", "Exact decimal string"),
    field<&ZoneShippingRate::currency>("currency"),
    field<&ZoneShippingRate::min_delivery_days>("min_delivery_days"),
    field<&ZoneShippingRate::max_delivery_days>("max_delivery_days"),
};

// id is the numeric warehouse id in decimal text. address is the single line built by
// address_line, and it can be absent.
constexpr FieldDef kWarehouseFields[] = {
    field<&Warehouse::id>("id"),
    field<&Warehouse::code>("code"),
    field<&Warehouse::name>("name"),
    field<&Warehouse::address>("address"),
    field<&Warehouse::is_active>("is_active"),
};

// Both ids arrive as decimal text from warehouse_location_to_py. location_type uses the kName enum
// style.
constexpr FieldDef kWarehouseLocationFields[] = {
    field<&WarehouseLocation::id>("id"),
    field<&WarehouseLocation::warehouse_id>("warehouse_id"),
    field<&WarehouseLocation::code>("code"),
    field<&WarehouseLocation::location_type, form::Enum<core::LocationType, EnumStyle::kName>>(
        "location_type"),
};

using OptionalDecimalText = form::Optional<form::DecimalText>;

// expected_quantity is always set, while counted_quantity and variance go through the Optional
// text form and can be empty. cycle_count_to_py copies variance from the core line and does not
// compute it here. The doc defines it as counted minus expected, so counted 12 and expected 10
// give "2".
constexpr FieldDef kCycleCountLineFields[] = {
    field<&CycleCountLine::id>("id"),
    field<&CycleCountLine::cycle_count_id>("cycle_count_id"),
    field<&CycleCountLine::sku>("sku"),
    field<&CycleCountLine::lot_id>("lot_id"),
    field<&CycleCountLine::expected_quantity, form::DecimalText>("expected_quantity",
                                                                  "Exact decimal string"),
    field<&CycleCountLine::counted_quantity, OptionalDecimalText>("counted_quantity",
                                                                   "Exact decimal string"),
    field<&CycleCountLine::variance, OptionalDecimalText>(
        "variance", "Exact decimal string: counted_quantity - expected_quantity"),
};

// status uses kText, with its four values written out in the doc. warehouse_id and location_id
// stay numbers here, whereas Warehouse exposes its id as text. lines holds CycleCountLine records,
// which have their own class and table.
constexpr FieldDef kCycleCountFields[] = {
    field<&CycleCount::id>("id"),
    field<&CycleCount::warehouse_id>("warehouse_id"),
    field<&CycleCount::location_id>("location_id"),
    field<&CycleCount::status, form::Enum<core::CycleCountStatus, EnumStyle::kText>>(
        "status", "draft, in_progress, completed, cancelled"),
    field<&CycleCount::scheduled_date>("scheduled_date", "RFC 3339 timestamp"),
    field<&CycleCount::counted_by>("counted_by"),
    field<&CycleCount::lines>("lines"),
    field<&CycleCount::created_at>("created_at"),
    field<&CycleCount::updated_at>("updated_at"),
    field<&CycleCount::completed_at>("completed_at"),
};

// All three item quantities use the exact text form, so Python gets decimal strings rather than
// floats.
constexpr FieldDef kTransferOrderItemFields[] = {
    field<&TransferOrderItem::id>("id"),
    field<&TransferOrderItem::transfer_order_id>("transfer_order_id"),
    field<&TransferOrderItem::product_id>("product_id"),
    field<&TransferOrderItem::sku>("sku"),
    field<&TransferOrderItem::quantity, form::DecimalText>("quantity", "Exact decimal string"),
    field<&TransferOrderItem::quantity_shipped, form::DecimalText>("quantity_shipped",
                                                                   "Exact decimal string"),
    field<&TransferOrderItem::quantity_received, form::DecimalText>("quantity_received",
                                                                    "Exact decimal string"),
};

// The status doc lists six values and must stay in step with core::TransferOrderStatus. The three
// optional timestamps are documented as RFC 3339, while created_at and updated_at have no doc.
constexpr FieldDef kTransferOrderFields[] = {
    field<&TransferOrder::id>("id"),
    field<&TransferOrder::number>("number"),
    field<&TransferOrder::source_warehouse_id>("source_warehouse_id"),
    field<&TransferOrder::destination_warehouse_id>("destination_warehouse_id"),
    field<&TransferOrder::status, form::Enum<core::TransferOrderStatus, EnumStyle::kText>>(
        "status", "draft, pending, in_transit, partially_received, received, cancelled"),
    field<&TransferOrder::items>("items"),
    field<&TransferOrder::expected_at>("expected_at", "RFC 3339 timestamp"),
    field<&TransferOrder::shipped_at>("shipped_at", "RFC 3339 timestamp"),
    field<&TransferOrder::received_at>("received_at", "RFC 3339 timestamp"),
    field<&TransferOrder::notes>("notes"),
    field<&TransferOrder::created_at>("created_at"),
    field<&TransferOrder::updated_at>("updated_at"),
};

// The record holds no decimal or enum, so no field needs a form. The optional base_uom_id converts
// by its type.
constexpr FieldDef kUnitClassFields[] = {
    field<&UnitClass::id>("id"),
    field<&UnitClass::name>("name"),
    field<&UnitClass::description>("description"),
    field<&UnitClass::base_uom_id>("base_uom_id"),
    field<&UnitClass::created_at>("created_at"),
    field<&UnitClass::updated_at>("updated_at"),
};

// factor goes out as exact text, so a factor such as 0.001 reaches Python unchanged instead of as
// the nearest float.
constexpr FieldDef kUnitOfMeasureFields[] = {
    field<&UnitOfMeasure::id>("id"),
    field<&UnitOfMeasure::unit_class_id>("unit_class_id"),
    field<&UnitOfMeasure::name>("name"),
    field<&UnitOfMeasure::abbreviation>("abbreviation"),
    field<&UnitOfMeasure::factor, form::DecimalText>(
        "factor", "Exact decimal string relative to the class base unit"),
    field<&UnitOfMeasure::is_base>("is_base"),
    field<&UnitOfMeasure::created_at>("created_at"),
    field<&UnitOfMeasure::updated_at>("updated_at"),
};

// rule_type is already the string built by unit_conversion_rule_to_py, so it takes no enum form.
// Its doc names the only two strings that function produces.
constexpr FieldDef kUnitConversionRuleFields[] = {
    field<&UnitConversionRule::id>("id"),
    field<&UnitConversionRule::rule_type>("rule_type", "SYSTEM or SKU"),
    field<&UnitConversionRule::product_id>("product_id"),
    field<&UnitConversionRule::from_uom_id>("from_uom_id"),
    field<&UnitConversionRule::to_uom_id>("to_uom_id"),
    field<&UnitConversionRule::factor, form::DecimalText>("factor", "Exact decimal string"),
    field<&UnitConversionRule::created_at>("created_at"),
    field<&UnitConversionRule::updated_at>("updated_at"),
};

// status and reason both use the kText enum style. The optional idempotency_key and the version
// counter convert by type.
constexpr FieldDef kReturnFields[] = {
    field<&Return::id>("id"),
    field<&Return::order_id>("order_id"),
    field<&Return::status, form::Enum<core::ReturnStatus, EnumStyle::kText>>("status"),
    field<&Return::reason, form::Enum<core::ReturnReason, EnumStyle::kText>>("reason"),
    field<&Return::idempotency_key>("idempotency_key"),
    field<&Return::version>("version"),
    field<&Return::created_at>("created_at"),
};

// Unlike Shipment, both receipt enums use the kName style. warehouse_id is the decimal text that
// receipt_to_py builds.
constexpr FieldDef kReceiptFields[] = {
    field<&Receipt::id>("id"),
    field<&Receipt::receipt_number>("receipt_number"),
    field<&Receipt::receipt_type, form::Enum<core::ReceiptType, EnumStyle::kName>>(
        "receipt_type"),
    field<&Receipt::status, form::Enum<core::ReceiptStatus, EnumStyle::kName>>("status"),
    field<&Receipt::reference_id>("reference_id"),
    field<&Receipt::supplier_id>("supplier_id"),
    field<&Receipt::warehouse_id>("warehouse_id"),
    field<&Receipt::created_at>("created_at"),
};

// Receipt lines stay in the float form. Both quantities use DecimalFloat, and unit_cost wraps
// DecimalFloat in Optional so that a missing cost stays absent.
constexpr FieldDef kReceiptLineFields[] = {
    field<&ReceiptLine::id>("id"),
    field<&ReceiptLine::receipt_id>("receipt_id"),
    field<&ReceiptLine::sku>("sku"),
    field<&ReceiptLine::expected_quantity, form::DecimalFloat>("expected_quantity"),
    field<&ReceiptLine::received_quantity, form::DecimalFloat>("received_quantity"),
    field<&ReceiptLine::unit_cost, form::Optional<form::DecimalFloat>>("unit_cost"),
    field<&ReceiptLine::status, form::Enum<core::ReceiptItemStatus, EnumStyle::kName>>("status"),
};

// Expected and received quantities use exact decimal text, unlike the float quantities of
// ReceiptLine above.
constexpr FieldDef kInboundShipmentItemFields[] = {
    field<&InboundShipmentItem::id>("id"),
    field<&InboundShipmentItem::inbound_shipment_id>("inbound_shipment_id"),
    field<&InboundShipmentItem::product_id>("product_id"),
    field<&InboundShipmentItem::sku>("sku"),
    field<&InboundShipmentItem::quantity_expected, form::DecimalText>("quantity_expected",
                                                                      "Exact decimal string"),
    field<&InboundShipmentItem::quantity_received, form::DecimalText>("quantity_received",
                                                                      "Exact decimal string"),
};

// carrier here is a free optional string, not the enum that Shipment uses. status is kText, and
// its six values are listed in the doc.
constexpr FieldDef kInboundShipmentFields[] = {
    field<&InboundShipment::id>("id"),
    field<&InboundShipment::number>("number"),
    field<&InboundShipment::supplier_id>("supplier_id"),
    field<&InboundShipment::purchase_order_id>("purchase_order_id"),
    field<&InboundShipment::warehouse_id>("warehouse_id"),
    field<&InboundShipment::carrier>("carrier"),
    field<&InboundShipment::tracking_number>("tracking_number"),
    field<&InboundShipment::status, form::Enum<core::InboundShipmentStatus, EnumStyle::kText>>(
        "status", "pending, in_transit, arrived, partially_received, received, cancelled"),
    field<&InboundShipment::items>("items"),
    field<&InboundShipment::expected_at>("expected_at", "RFC 3339 timestamp"),
    field<&InboundShipment::received_at>("received_at", "RFC 3339 timestamp"),
    field<&InboundShipment::notes>("notes"),
    field<&InboundShipment::created_at>("created_at"),
    field<&InboundShipment::updated_at>("updated_at"),
};

// Street, city and country; no line at all when neither street nor city is known.
std::optional<std::string> address_line(const core::WarehouseAddress& address) {
  // No line is produced only when both parts are empty. If just one is empty, a line is still
  // built: street1 "" with city "Lyon" and country "FR" gives ", Lyon, FR". country is never
  // checked.
  if (address.street1.empty() && address.city.empty()) return std::nullopt;
  return address.street1 + ", " + address.city + ", " + address.country;
}

// Maps an optional decimal to optional text so that the bounds of a condition keep their absence.
// nullopt stays nullopt, and a present value becomes its to_string text.
std::optional<std::string> decimal_text(const std::optional<base::Decimal>& value) {
  if (!value) return std::nullopt;
  return value->to_string();
}

}  // namespace

// constinit makes each descriptor a compile-time constant. It is ready before any dynamic
// initializer runs, but it needs its field table defined earlier in the file. The text form fills
// its three placeholders in the order the names follow it, so the value labelled number is
// shipment_number.
constinit ClassDef Shipment::py_class = record_class<Shipment, kShipmentFields>(
    "Shipment", "Shipment data returned from operations.",
    &text_form<Shipment, kShipmentFields, "Shipment(number='{}', status='{}', carrier='{}')",
               "shipment_number", "status", "carrier">);
// ShippingZone, like most classes below, gets a name and docstring but no text form of its own.
constinit ClassDef ShippingZone::py_class =
    record_class<ShippingZone, kShippingZoneFields>("ShippingZone", "A geographic shipping zone.");
constinit ClassDef ZoneShippingMethod::py_class =
    record_class<ZoneShippingMethod, kZoneShippingMethodFields>(
        "ZoneShippingMethod",
        "A shipping method configured within a zone. Money values are exact decimal\nstrings.");
constinit ClassDef ZoneShippingRate::py_class =
    record_class<ZoneShippingRate, kZoneShippingRateFields>(
        "ZoneShippingRate",
        "A calculated shipping rate for a destination. Money values are exact\ndecimal strings.");
// Warehouse and WarehouseLocation are registered with a name only, with no docstring or text form.
constinit ClassDef Warehouse::py_class = record_class<Warehouse, kWarehouseFields>("Warehouse");
constinit ClassDef WarehouseLocation::py_class =
    record_class<WarehouseLocation, kWarehouseLocationFields>("WarehouseLocation");
constinit ClassDef CycleCountLine::py_class = record_class<CycleCountLine, kCycleCountLineFields>(
    "CycleCountLine", "One line of a cycle count. Quantities are exact decimal strings.");
constinit ClassDef CycleCount::py_class =
    record_class<CycleCount, kCycleCountFields>("CycleCount", "A cycle count with its lines.");
constinit ClassDef TransferOrderItem::py_class =
    record_class<TransferOrderItem, kTransferOrderItemFields>(
        "TransferOrderItem",
        "A single line on a transfer order. Quantities are exact decimal strings.");
constinit ClassDef TransferOrder::py_class = record_class<TransferOrder, kTransferOrderFields>(
    "TransferOrder", "A transfer order moving stock between two warehouses.");
constinit ClassDef UnitClass::py_class = record_class<UnitClass, kUnitClassFields>(
    "UnitClass", "A class of mutually-convertible units (e.g. Weight, Length).");
constinit ClassDef UnitOfMeasure::py_class = record_class<UnitOfMeasure, kUnitOfMeasureFields>(
    "UnitOfMeasure", "A unit of measure within a unit class.");
constinit ClassDef UnitConversionRule::py_class =
    record_class<UnitConversionRule, kUnitConversionRuleFields>(
        "UnitConversionRule", "An explicit conversion rule between two units of measure.");
// The Return text form fills its placeholders from id, status and reason, in that order.
constinit ClassDef Return::py_class = record_class<Return, kReturnFields>(
    "Return", "Return request data.",
    &text_form<Return, kReturnFields, "Return(id='{}', status='{}', reason='{}')", "id", "status",
               "reason">);
constinit ClassDef Receipt::py_class = record_class<Receipt, kReceiptFields>("Receipt");
constinit ClassDef ReceiptLine::py_class =
    record_class<ReceiptLine, kReceiptLineFields>("ReceiptLine");
constinit ClassDef InboundShipmentItem::py_class =
    record_class<InboundShipmentItem, kInboundShipmentItemFields>(
        "InboundShipmentItem",
        "A single expected line on an inbound shipment. Quantities are exact\ndecimal strings.");
constinit ClassDef InboundShipment::py_class =
    record_class<InboundShipment, kInboundShipmentFields>(
        "InboundShipment", "Goods in transit from a supplier to a warehouse.");
// These four classes are registered with a name alone. None of the constinit definitions depends
// on another, so their order among themselves does not matter.
constinit ClassDef Lot::py_class = record_class<Lot, kLotFields>("Lot");
constinit ClassDef SerialNumber::py_class =
    record_class<SerialNumber, kSerialNumberFields>("SerialNumber");
constinit ClassDef Wave::py_class = record_class<Wave, kWaveFields>("Wave");
constinit ClassDef PickTask::py_class = record_class<PickTask, kPickTaskFields>("PickTask");

// The lot is taken by value so that lot_number and sku can be moved out. The braces fill Lot in
// member order, so if two members of the same type swapped places in the struct, each would
// silently get the other's value. quantity_remaining is copied as an exact Decimal, and only its
// field form turns it into a float.
Lot lot_to_py(core::Lot lot) {
  return Lot{lot.id,     std::move(lot.lot_number), std::move(lot.sku), lot.quantity_remaining,
             lot.status, lot.expiration_date,       lot.created_at};
}

// Moves serial and sku, and copies the id, status and timestamp.
SerialNumber serial_number_to_py(core::SerialNumber serial) {
  return SerialNumber{serial.id, std::move(serial.serial), std::move(serial.sku), serial.status,
                      serial.created_at};
}

// The core wave's warehouse_id is a number and becomes decimal text here. For example, 42 becomes
// "42", the same text that warehouse_to_py gives for that id.
Wave wave_to_py(core::Wave wave) {
  return Wave{wave.id,     std::move(wave.wave_number), std::to_string(wave.warehouse_id),
              wave.status, wave.order_count,            wave.pick_count};
}

// Both quantities are copied as exact decimals. Only kPickTaskFields turns them into floats when
// Python reads them.
PickTask pick_task_to_py(core::PickTask task) {
  return PickTask{task.id,
                  task.order_id,
                  std::move(task.sku),
                  task.quantity_requested,
                  task.quantity_picked,
                  task.status};
}

}  // namespace veltrane::python

namespace veltrane::python {

// Moves each string and optional string out of the core shipment, and copies the enums, version
// and timestamps.
Shipment shipment_to_py(core::Shipment s) {
  return Shipment{s.id,
                  std::move(s.shipment_number),
                  s.order_id,
                  s.status,
                  s.carrier,
                  s.shipping_method,
                  std::move(s.tracking_number),
                  std::move(s.tracking_url),
                  std::move(s.recipient_name),
                  std::move(s.shipping_address),
                  s.version,
                  s.created_at,
                  s.updated_at};
}

// The three string vectors are moved whole, so no element is copied.
ShippingZone shipping_zone_to_py(core::ShippingZone z) {
  return ShippingZone{z.id,         std::move(z.name),         std::move(z.countries),
                      std::move(z.regions), std::move(z.postal_codes), z.priority,
                      z.is_active,  z.created_at,              z.updated_at};
}

// The conditions slot is left as {} in the braces and filled afterwards, because each core
// condition needs its decimals turned into text first. base_rate and currency are copied.
ZoneShippingMethod zone_shipping_method_to_py(core::ZoneShippingMethod m) {
  ZoneShippingMethod out{m.id,          m.zone_id,           std::move(m.name),
                         std::move(m.carrier), m.method_type, m.base_rate,
                         m.currency,    m.min_delivery_days, m.max_delivery_days,
                         {},            m.is_active,         m.created_at,
                         m.updated_at};
  // Reserving the core count means push_back in the loop never reallocates. An empty core list
  // leaves out.conditions empty.
  out.conditions.reserve(m.conditions.size());
  for (const core::ShippingCondition& c : m.conditions) {
    // Each bound passes through decimal_text, so a missing bound stays missing, while rate always
    // gets text. A condition with only max_weight set gives three empty bounds and two strings:
    // max_weight and rate.
    out.conditions.push_back(ShippingCondition{decimal_text(c.min_weight),
                                               decimal_text(c.max_weight),
                                               decimal_text(c.min_price),
                                               decimal_text(c.max_price), c.rate.to_string()});
  }
  return out;
}

// Same money handling as the method. rate stays an exact Decimal, and only its field form makes it
// text.
ZoneShippingRate zone_shipping_rate_to_py(core::ZoneShippingRate r) {
  return ZoneShippingRate{r.method_id, std::move(r.method_name), std::move(r.carrier), r.rate,
                          r.currency,  r.min_delivery_days,      r.max_delivery_days};
}

// The numeric id becomes decimal text, and the address collapses to one line, or to nothing when
// street1 and city are both empty.
Warehouse warehouse_to_py(core::Warehouse w) {
  return Warehouse{std::to_string(w.id), std::move(w.code), std::move(w.name),
                   address_line(w.address), w.is_active};
}

// Both numeric ids become decimal text. Location 7 in warehouse 3 gives id "7" and warehouse_id
// "3".
WarehouseLocation warehouse_location_to_py(core::Location l) {
  return WarehouseLocation{std::to_string(l.id), std::to_string(l.warehouse_id), std::move(l.code),
                           l.location_type};
}

// lines is left empty in the braces and filled by the loop. warehouse_id and location_id are
// copied as numbers, not turned into text as warehouse_to_py does.
CycleCount cycle_count_to_py(core::CycleCount c) {
  CycleCount out{c.id,         c.warehouse_id,         c.location_id, c.status,
                 c.scheduled_date, std::move(c.counted_by), {},       c.created_at,
                 c.updated_at, c.completed_at};
  out.lines.reserve(c.lines.size());
  // Each line is bound by non-const reference so that its sku can be moved. The count was taken by
  // value, so no caller sees the moved-from strings. variance is copied as stored, not recomputed.
  for (core::CycleCountLine& line : c.lines) {
    out.lines.push_back(CycleCountLine{line.id, line.cycle_count_id, std::move(line.sku),
                                       line.lot_id, line.expected_quantity,
                                       line.counted_quantity, line.variance});
  }
  return out;
}

// Built in the same two steps as cycle_count_to_py. The items slot starts empty, then each core
// item is converted with its sku moved.
TransferOrder transfer_order_to_py(core::TransferOrder o) {
  TransferOrder out{o.id,          std::move(o.number), o.source_warehouse_id,
                    o.destination_warehouse_id, o.status, {},
                    o.expected_at, o.shipped_at,        o.received_at,
                    std::move(o.notes), o.created_at,   o.updated_at};
  out.items.reserve(o.items.size());
  for (core::TransferOrderItem& item : o.items) {
    out.items.push_back(TransferOrderItem{item.id, item.transfer_order_id, item.product_id,
                                          std::move(item.sku), item.quantity,
                                          item.quantity_shipped, item.quantity_received});
  }
  return out;
}

// description is moved along with name. base_uom_id stays an optional UUID.
UnitClass unit_class_to_py(core::UnitClass c) {
  return UnitClass{c.id,          std::move(c.name), std::move(c.description),
                   c.base_uom_id, c.created_at,      c.updated_at};
}

// factor is copied as an exact Decimal, and kUnitOfMeasureFields gives it text form.
UnitOfMeasure unit_of_measure_to_py(core::UnitOfMeasure u) {
  return UnitOfMeasure{u.id,     u.unit_class_id, std::move(u.name), std::move(u.abbreviation),
                       u.factor, u.is_base,       u.created_at,      u.updated_at};
}

// Only kSku maps to "SKU". Any other core::ConversionRuleType value reads as "SYSTEM", so the
// string is always one of these two.
UnitConversionRule unit_conversion_rule_to_py(core::UnitConversionRule r) {
  return UnitConversionRule{r.id,
                            r.rule_type == core::ConversionRuleType::kSku ? "SKU" : "SYSTEM",
                            r.product_id,
                            r.from_uom_id,
                            r.to_uom_id,
                            r.factor,
                            r.created_at,
                            r.updated_at};
}

// idempotency_key is moved. status and reason are copied as enums, and only kReturnFields gives
// them text form.
Return return_to_py(core::Return r) {
  return Return{r.id,       r.order_id, r.status,    r.reason, std::move(r.idempotency_key),
                r.version, r.created_at};
}

// warehouse_id becomes decimal text, while reference_id and supplier_id stay optional UUIDs.
Receipt receipt_to_py(core::Receipt r) {
  return Receipt{r.id,           std::move(r.receipt_number), r.receipt_type,
                 r.status,       r.reference_id,              r.supplier_id,
                 std::to_string(r.warehouse_id), r.created_at};
}

// Takes a core::ReceiptItem, which appears as ReceiptLine on the Python side. unit_cost keeps its
// optional state.
ReceiptLine receipt_line_to_py(core::ReceiptItem item) {
  return ReceiptLine{item.id,
                     item.receipt_id,
                     std::move(item.sku),
                     item.expected_quantity,
                     item.received_quantity,
                     item.unit_cost,
                     item.status};
}

// items is left empty in the braces, and the loop below fills it with its final size reserved
// first.
InboundShipment inbound_shipment_to_py(core::InboundShipment s) {
  InboundShipment out{s.id,
                      std::move(s.number),
                      s.supplier_id,
                      s.purchase_order_id,
                      s.warehouse_id,
                      std::move(s.carrier),
                      std::move(s.tracking_number),
                      s.status,
                      {},
                      s.expected_at,
                      s.received_at,
                      std::move(s.notes),
                      s.created_at,
                      s.updated_at};
  out.items.reserve(s.items.size());
  // Each item is bound by non-const reference so that its sku can be moved out of the by-value
  // shipment.
  for (core::InboundShipmentItem& item : s.items) {
    out.items.push_back(InboundShipmentItem{item.id, item.inbound_shipment_id, item.product_id,
                                            std::move(item.sku), item.quantity_expected,
                                            item.quantity_received});
  }
  return out;
}

}  // namespace veltrane::python
