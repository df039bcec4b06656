/*
 * Defines the field tables and signature docstrings of the six logistics input classes: return
 * items, expected and counted cycle count lines, transfer and inbound shipment lines, and shipping
 * condition tiers. Quantity, weight, price and rate fields share the kExactDecimal doc text.
 * ShippingCondition's table is built with field rather than settable_field, unlike the other five.
 */
#include "python/inputs/logistics.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

// One doc text for every quantity, weight, price and rate field below, so its wording changes in
// one place.
constexpr const char* kExactDecimal = "Exact decimal string";

constexpr FieldDef kCreateReturnItemInputFields[] = {
    settable_field<&CreateReturnItemInput::order_item_id>("order_item_id"),
    settable_field<&CreateReturnItemInput::quantity>("quantity"),
};

constexpr FieldDef kCycleCountLineInputFields[] = {
    settable_field<&CycleCountLineInput::sku>("sku"),
    settable_field<&CycleCountLineInput::expected_quantity>("expected_quantity", kExactDecimal),
    settable_field<&CycleCountLineInput::lot_id>("lot_id"),
};

// Same shape as the expected-count table, with counted_quantity in place of expected_quantity.
constexpr FieldDef kRecordCycleCountLineInputFields[] = {
    settable_field<&RecordCycleCountLineInput::sku>("sku"),
    settable_field<&RecordCycleCountLineInput::counted_quantity>("counted_quantity", kExactDecimal),
    settable_field<&RecordCycleCountLineInput::lot_id>("lot_id"),
};

constexpr FieldDef kTransferOrderItemInputFields[] = {
    settable_field<&TransferOrderItemInput::product_id>("product_id"),
    settable_field<&TransferOrderItemInput::quantity>("quantity", kExactDecimal),
};

constexpr FieldDef kInboundShipmentItemInputFields[] = {
    settable_field<&InboundShipmentItemInput::product_id>("product_id"),
    settable_field<&InboundShipmentItemInput::sku>("sku"),
    settable_field<&InboundShipmentItemInput::quantity_expected>("quantity_expected",
                                                                 kExactDecimal),
};

// The table lists min_weight first, but the signature puts rate first: parse_signature rejects a
// required parameter after a defaulted one, so rate, the only required parameter, must lead there.
constexpr FieldDef kShippingConditionFields[] = {
    field<&ShippingCondition::min_weight>("min_weight", kExactDecimal),
    field<&ShippingCondition::max_weight>("max_weight", kExactDecimal),
    field<&ShippingCondition::min_price>("min_price", kExactDecimal),
    field<&ShippingCondition::max_price>("max_price", kExactDecimal),
    field<&ShippingCondition::rate>("rate", kExactDecimal),
};

}  // namespace

constinit ClassDef CreateReturnItemInput::py_class =
    input_class<CreateReturnItemInput,
                "CreateReturnItemInput(order_item_id, quantity)\n--\n\n"
                "Input for creating a return item.",
                kCreateReturnItemInputFields>();

// lot_id=None makes the lot optional, so required is 2.
constinit ClassDef CycleCountLineInput::py_class =
    input_class<CycleCountLineInput,
                "CycleCountLineInput(sku, expected_quantity, lot_id=None)\n--\n\n"
                "Input for an expected cycle count line.",
                kCycleCountLineInputFields>();

constinit ClassDef RecordCycleCountLineInput::py_class =
    input_class<RecordCycleCountLineInput,
                "RecordCycleCountLineInput(sku, counted_quantity, lot_id=None)\n--\n\n"
                "Input for recording a physical count against a line.",
                kRecordCycleCountLineInputFields>();

// Two required parameters and no defaults.
constinit ClassDef TransferOrderItemInput::py_class =
    input_class<TransferOrderItemInput,
                "TransferOrderItemInput(product_id, quantity)\n--\n\n"
                "A line on a create-transfer-order request. Quantities are exact decimal\n"
                "strings.",
                kTransferOrderItemInputFields>();

// All three parameters are required, product_id and sku alike.
constinit ClassDef InboundShipmentItemInput::py_class =
    input_class<InboundShipmentItemInput,
                "InboundShipmentItemInput(product_id, sku, quantity_expected)\n--\n\n"
                "A line on a create-inbound-shipment request. Quantities are exact decimal\n"
                "strings.",
                kInboundShipmentItemInputFields>();

// Read as a signature, rate is the one required parameter (required = 1) and the four bounds
// default to None.
constinit ClassDef ShippingCondition::py_class =
    input_class<ShippingCondition,
                "ShippingCondition(rate, min_weight=None, max_weight=None, min_price=None, "
                "max_price=None)\n--\n\n"
                "A conditional rate tier on a zone shipping method. Money and weight values\n"
                "are exact decimal strings.",
                kShippingConditionFields>();

}  // namespace veltrane::python
