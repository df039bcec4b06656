// Record classes of the logistics domains: lots, serial numbers, waves and pick tasks,
// shipments, shipping zones with their methods and calculated rates, warehouses, locations and
// cycle counts, transfer orders, unit classes, units of measure and conversion rules, customer
// returns, receipts with their lines and inbound shipments. Warehouse and location numbers show
// as their decimal text; quantities of lots, picks and receipt lines are in the float regime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/models/fulfillment.h"
#include "core/models/inbound_shipment.h"
#include "core/models/lot.h"
#include "core/models/receiving.h"
#include "core/models/returns.h"
#include "core/models/serial.h"
#include "core/models/shipment.h"
#include "core/models/shipping_zone.h"
#include "core/models/transfer_order.h"
#include "core/models/unit_of_measure.h"
#include "core/models/warehouse.h"
#include "core/money.h"
#include "python/inputs/logistics.h"
#include "python/binding/class_def.h"

namespace veltrane::python {

// Python view of a lot, filled by lot_to_py. The member order here is the brace order used there,
// so reordering these members means changing that function too.
struct Lot {
  base::Uuid id;
  std::string lot_number;
  std::string sku;
  base::Decimal quantity_remaining;
  // This default applies only to default-constructed values, because lot_to_py always sets status
  // from the core lot.
  core::LotStatus status = core::LotStatus::kActive;
  std::optional<base::Timestamp> expiration_date;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct SerialNumber {
  base::Uuid id;
  std::string serial;
  std::string sku;
  core::SerialStatus status = core::SerialStatus::kAvailable;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Wave as Python reads it, built by wave_to_py from a core wave that has a numeric warehouse id.
struct Wave {
  base::Uuid id;
  std::string wave_number;
  // Decimal text of the core wave's numeric warehouse id.
  std::string warehouse_id;
  core::WaveStatus status = core::WaveStatus::kDraft;
  std::int32_t order_count = 0;
  std::int32_t pick_count = 0;
  static ClassDef py_class;
};

struct PickTask {
  base::Uuid id;
  base::Uuid order_id;
  std::string sku;
  // Held as an exact Decimal, and read as a float only through kPickTaskFields.
  base::Decimal quantity_requested;
  base::Decimal quantity_picked;
  core::PickStatus status = core::PickStatus::kPending;
  static ClassDef py_class;
};

struct Shipment {
  base::Uuid id;
  std::string shipment_number;
  base::Uuid order_id;
  core::ShipmentStatus status = core::ShipmentStatus::kPending;
  core::ShippingCarrier carrier = core::ShippingCarrier::kOther;
  core::ShippingMethod shipping_method = core::ShippingMethod::kStandard;
  std::optional<std::string> tracking_number;
  std::optional<std::string> tracking_url;
  std::string recipient_name;
  std::string shipping_address;
  // A default-built record starts at version 1. shipment_to_py copies the core value over it.
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct ShippingZone {
  base::Uuid id;
  std::string name;
  std::vector<std::string> countries;
  std::vector<std::string> regions;
  std::vector<std::string> postal_codes;
  std::int32_t priority = 0;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Zone method as Python reads it. Its conditions hold text bounds, not decimals.
struct ZoneShippingMethod {
  base::Uuid id;
  base::Uuid zone_id;
  std::string name;
  std::optional<std::string> carrier;
  core::ShippingMethodType method_type = core::ShippingMethodType::kFlat;
  base::Decimal base_rate;
  // The default dereferences the parse result for "USD", so it depends on that code parsing
  // successfully. Any default-built method starts in that currency.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::optional<std::int32_t> min_delivery_days;
  std::optional<std::int32_t> max_delivery_days;
  // Conditions in their Python form, each bound already optional text, built by
  // zone_shipping_method_to_py.
  std::vector<ShippingCondition> conditions;
  bool is_active = true;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct ZoneShippingRate {
  base::Uuid method_id;
  std::string method_name;
  std::optional<std::string> carrier;
  base::Decimal rate;
  // Same default currency as ZoneShippingMethod, and it depends on the same "USD" parse.
  core::CurrencyCode currency = *core::parse_currency_code("USD");
  std::optional<std::int32_t> min_delivery_days;
  std::optional<std::int32_t> max_delivery_days;
  static ClassDef py_class;
};

struct Warehouse {
  // Decimal text of the numeric core id, e.g. 42 gives "42".
  std::string id;
  std::string code;
  std::string name;
  // Single line from address_line. It is empty when street1 and city are both empty.
  std::optional<std::string> address;
  bool is_active = true;
  static ClassDef py_class;
};

struct WarehouseLocation {
  // Both ids are decimal text of the numeric core ids, set by warehouse_location_to_py.
  std::string id;
  std::string warehouse_id;
  std::string code;
  core::LocationType location_type = core::LocationType::kBulk;
  static ClassDef py_class;
};

struct CycleCountLine {
  base::Uuid id;
  base::Uuid cycle_count_id;
  std::string sku;
  std::optional<base::Uuid> lot_id;
  base::Decimal expected_quantity;
  std::optional<base::Decimal> counted_quantity;
  // Copied from the core line as stored. The field doc defines it as counted_quantity minus
  // expected_quantity.
  std::optional<base::Decimal> variance;
  static ClassDef py_class;
};

struct CycleCount {
  base::Uuid id;
  // A number here, unlike Warehouse::id, which holds the same kind of id as text.
  std::int32_t warehouse_id = 0;
  std::optional<std::int32_t> location_id;
  core::CycleCountStatus status = core::CycleCountStatus::kDraft;
  std::optional<base::Timestamp> scheduled_date;
  std::optional<std::string> counted_by;
  // Filled by cycle_count_to_py after the count itself is built.
  std::vector<CycleCountLine> lines;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::optional<base::Timestamp> completed_at;
  static ClassDef py_class;
};

struct TransferOrderItem {
  base::Uuid id;
  base::Uuid transfer_order_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity;
  base::Decimal quantity_shipped;
  base::Decimal quantity_received;
  static ClassDef py_class;
};

struct TransferOrder {
  base::Uuid id;
  std::string number;
  // Both warehouse ends are UUIDs here, not the numeric ids that Warehouse shows as text.
  base::Uuid source_warehouse_id;
  base::Uuid destination_warehouse_id;
  core::TransferOrderStatus status = core::TransferOrderStatus::kDraft;
  std::vector<TransferOrderItem> items;
  std::optional<base::Timestamp> expected_at;
  std::optional<base::Timestamp> shipped_at;
  std::optional<base::Timestamp> received_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct UnitClass {
  base::Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::optional<base::Uuid> base_uom_id;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct UnitOfMeasure {
  base::Uuid id;
  base::Uuid unit_class_id;
  std::string name;
  std::string abbreviation;
  base::Decimal factor;
  bool is_base = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct UnitConversionRule {
  base::Uuid id;
  std::string rule_type;  // "SYSTEM" or "SKU"
  std::optional<base::Uuid> product_id;
  base::Uuid from_uom_id;
  base::Uuid to_uom_id;
  base::Decimal factor;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

struct Return {
  base::Uuid id;
  base::Uuid order_id;
  core::ReturnStatus status = core::ReturnStatus::kRequested;
  core::ReturnReason reason = core::ReturnReason::kOther;
  std::optional<std::string> idempotency_key;
  std::int32_t version = 1;
  base::Timestamp created_at;
  static ClassDef py_class;
};

struct Receipt {
  base::Uuid id;
  std::string receipt_number;
  core::ReceiptType receipt_type = core::ReceiptType::kPurchaseOrder;
  core::ReceiptStatus status = core::ReceiptStatus::kExpected;
  std::optional<base::Uuid> reference_id;
  std::optional<base::Uuid> supplier_id;
  // Decimal text of the core receipt's numeric warehouse id.
  std::string warehouse_id;
  base::Timestamp created_at;
  static ClassDef py_class;
};

// Python form of core::ReceiptItem. Its quantities and optional unit_cost are read as floats.
struct ReceiptLine {
  base::Uuid id;
  base::Uuid receipt_id;
  std::string sku;
  base::Decimal expected_quantity;
  base::Decimal received_quantity;
  // Empty when the core item has no cost. The Optional float form keeps it absent.
  std::optional<base::Decimal> unit_cost;
  core::ReceiptItemStatus status = core::ReceiptItemStatus::kPending;
  static ClassDef py_class;
};

struct InboundShipmentItem {
  base::Uuid id;
  base::Uuid inbound_shipment_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_expected;
  base::Decimal quantity_received;
  static ClassDef py_class;
};

struct InboundShipment {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<base::Uuid> warehouse_id;
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  core::InboundShipmentStatus status = core::InboundShipmentStatus::kPending;
  std::vector<InboundShipmentItem> items;
  std::optional<base::Timestamp> expected_at;
  std::optional<base::Timestamp> received_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
  static ClassDef py_class;
};

// Each conversion takes its core record by value and moves from it, so passing an rvalue with
// std::move avoids copying strings and vectors.
Return return_to_py(core::Return stored);
Receipt receipt_to_py(core::Receipt receipt);
ReceiptLine receipt_line_to_py(core::ReceiptItem item);
InboundShipment inbound_shipment_to_py(core::InboundShipment shipment);
TransferOrder transfer_order_to_py(core::TransferOrder order);
UnitClass unit_class_to_py(core::UnitClass unit_class);
UnitOfMeasure unit_of_measure_to_py(core::UnitOfMeasure unit);
UnitConversionRule unit_conversion_rule_to_py(core::UnitConversionRule rule);
Warehouse warehouse_to_py(core::Warehouse warehouse);
WarehouseLocation warehouse_location_to_py(core::Location location);
CycleCount cycle_count_to_py(core::CycleCount count);
Shipment shipment_to_py(core::Shipment shipment);
ShippingZone shipping_zone_to_py(core::ShippingZone zone);
ZoneShippingMethod zone_shipping_method_to_py(core::ZoneShippingMethod method);
ZoneShippingRate zone_shipping_rate_to_py(core::ZoneShippingRate rate);
Lot lot_to_py(core::Lot lot);
SerialNumber serial_number_to_py(core::SerialNumber serial);
Wave wave_to_py(core::Wave wave);
PickTask pick_task_to_py(core::PickTask task);

}  // namespace veltrane::python
