/*
 * Binds two Python classes, TransferOrders and UnitsOfMeasure, each over its own backend feature
 * flag. Every function parses its string arguments (ids, exact decimals, timestamps, enum names)
 * into core inputs before any backend work, so malformed input fails early. Some calls go straight
 * to a repository after the function itself runs require. Creating, listing and receiving transfer
 * orders, and creating conversion rules, hand the whole backend to an embedded facade function
 * instead. Two method tables feed the two py_class definitions at the end of the file.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/transfer_orders.h"
#include "db/repos/units_of_measure.h"
#include "embedded/facade/logistics.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/inputs/logistics.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Transfer-order methods check this flag.
constexpr auto kTransfers = db::Feature::kTransferOrders;
// All units-of-measure methods that call require check this flag, while create_rule passes the
// backend to the facade.
constexpr auto kUnits = db::Feature::kUnitsOfMeasure;

bool transfers_supported(const TransferOrders& api) {
  return api.store().backend().supports(kTransfers);
}

// Items, warehouses, expected time and notes are all converted before the facade is called, so the
// first malformed argument stops the call with nothing created.
TransferOrder create(const TransferOrders& api, std::string source_warehouse_id,
                     std::string destination_warehouse_id,
                     std::vector<TransferOrderItemInput> items,
                     std::optional<std::string> expected_at, std::optional<std::string> notes) {
  core::CreateTransferOrder input;
  // One core line per Python item, kept in the caller's order.
  input.items.reserve(items.size());
  for (const TransferOrderItemInput& item : items) {
    core::CreateTransferOrderItem line;
    // Parse errors for an item's product id name "product", without the item's position.
    line.product_id = parse_uuid_arg(item.product_id, "product", UuidFault::kOmitted);
    // Quantity must be an exact decimal string; it is parsed, never rounded through a float.
    line.quantity = parse_decimal_arg(item.quantity, "quantity");
    input.items.push_back(line);
  }
  // Warehouses are parsed after the items, so a bad item is reported ahead of a bad warehouse id.
  input.source_warehouse_id =
      parse_uuid_arg(source_warehouse_id, "source_warehouse_id", UuidFault::kOmitted);
  input.destination_warehouse_id =
      parse_uuid_arg(destination_warehouse_id, "destination_warehouse_id", UuidFault::kOmitted);
  // A None expected_at leaves the field empty; a string must parse as a timestamp or the call
  // fails.
  input.expected_at = parse_optional_timestamp_arg(expected_at, "expected_at");
  input.notes = std::move(notes);
  // No require here: the facade receives the whole backend rather than the transfer repository.
  return transfer_order_to_py(embedded::transfer_orders_create(api.store().backend(), input));
}

std::optional<TransferOrder> get(const TransferOrders& api, std::string id) {
  // The id is parsed before the feature check, so a bad id is reported even on an unsupported
  // backend.
  const base::Uuid order_id = parse_uuid_arg(id, "transfer order", UuidFault::kOmitted);
  const auto& backend = api.store().backend();
  backend.require(kTransfers);
  // An absent order comes back as an empty result rather than an error.
  return optional_to_py<TransferOrder>(backend.transfer_orders().get(order_id),
                                       &transfer_order_to_py);
}

std::vector<TransferOrder> list(const TransferOrders& api, std::optional<std::string> status,
                                std::optional<std::string> source_warehouse_id,
                                std::optional<std::string> destination_warehouse_id,
                                std::optional<std::uint32_t> limit,
                                std::optional<std::uint32_t> offset) {
  core::TransferOrderFilter filter;
  if (status) {
    // match_enum_arg gives an empty result on unknown text. That is turned into a generic error
    // that, unlike create_rule's, does not echo the input.
    auto parsed = match_enum_arg<core::TransferOrderStatus>(*status);
    if (!parsed) throw ArgumentError("Invalid transfer order status");
    filter.status = *parsed;
  }
  // Each warehouse filter is optional; None means no filtering on that side.
  filter.source_warehouse_id = parse_optional_uuid_arg(source_warehouse_id, "source_warehouse_id");
  filter.destination_warehouse_id =
      parse_optional_uuid_arg(destination_warehouse_id, "destination_warehouse_id");
  filter.limit = limit;
  filter.offset = offset;
  // Listing goes through the facade, so no require is called here.
  return each_to_py<TransferOrder>(embedded::transfer_orders_list(api.store().backend(), filter),
                                   &transfer_order_to_py);
}

TransferOrder ship(const TransferOrders& api, std::string id) {
  const base::Uuid order_id = parse_uuid_arg(id, "transfer order", UuidFault::kOmitted);
  const auto& backend = api.store().backend();
  backend.require(kTransfers);
  // Shipping goes straight to the repository after require, and the updated order is returned.
  return transfer_order_to_py(backend.transfer_orders().ship(order_id));
}

TransferOrder receive_line(const TransferOrders& api, std::string id, std::string item_id,
                           std::string quantity) {
  // Order id, line id and quantity are all parsed before the backend is touched, in that order.
  const base::Uuid order_id = parse_uuid_arg(id, "transfer order", UuidFault::kOmitted);
  const base::Uuid line_id = parse_uuid_arg(item_id, "transfer order item", UuidFault::kOmitted);
  const base::Decimal amount = parse_decimal_arg(quantity, "quantity");
  // The facade receives the whole backend and returns the order with the received line applied.
  return transfer_order_to_py(
      embedded::transfer_orders_receive_line(api.store().backend(), order_id, line_id, amount));
}

TransferOrder cancel(const TransferOrders& api, std::string id) {
  const base::Uuid order_id = parse_uuid_arg(id, "transfer order", UuidFault::kOmitted);
  const auto& backend = api.store().backend();
  backend.require(kTransfers);
  // Cancelling returns the order as the repository leaves it.
  return transfer_order_to_py(backend.transfer_orders().cancel(order_id));
}

// The is_supported entry carries an empty label string, while every other entry names its
// operation.
constexpr MethodDef kTransferOrdersMethods[] = {
    api_method<&transfers_supported,
               "is_supported($self)\n--\n\n"
               "Whether the transfer-orders backend is available on this engine build.",
               "">(),
    api_method<&create,
               "create($self, source_warehouse_id, destination_warehouse_id, items, "
               "expected_at=None, notes=None)\n--\n\n"
               "Create a transfer order. Source and destination warehouses must differ.",
               "create transfer order">(),
    api_method<&get, "get($self, id)\n--\n\nGet a transfer order by ID.", "get transfer order">(),
    api_method<&list,
               "list($self, status=None, source_warehouse_id=None, "
               "destination_warehouse_id=None, limit=None, offset=None)\n--\n\n"
               "List transfer orders matching the filter.",
               "list transfer orders">(),
    api_method<&ship, "ship($self, id)\n--\n\nMark a transfer order as shipped from the source.",
               "ship transfer order">(),
    api_method<&receive_line,
               "receive_line($self, id, item_id, quantity)\n--\n\n"
               "Receive a quantity (exact decimal string) against a single line at the\n"
               "destination.",
               "receive transfer order line">(),
    api_method<&cancel, "cancel($self, id)\n--\n\nCancel a transfer order.",
               "cancel transfer order">(),
};

// Reports the units-of-measure flag without raising.
bool units_supported(const UnitsOfMeasure& api) {
  return api.store().backend().supports(kUnits);
}

UnitClass create_class(const UnitsOfMeasure& api, std::string name,
                       std::optional<std::string> description) {
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  // The braced input is built in member order: name, then description, which may be None.
  return unit_class_to_py(
      backend.units_of_measure().create_class({std::move(name), std::move(description)}));
}

// Takes no filter or paging; every class the repository returns is converted.
std::vector<UnitClass> list_classes(const UnitsOfMeasure& api) {
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  return each_to_py<UnitClass>(backend.units_of_measure().list_classes(), &unit_class_to_py);
}

void delete_class(const UnitsOfMeasure& api, std::string id) {
  // Parse errors name "unit_class".
  const base::Uuid class_id = parse_uuid_arg(id, "unit_class");
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  backend.units_of_measure().delete_class(class_id);
}

UnitOfMeasure create_uom(const UnitsOfMeasure& api, std::string unit_class_id, std::string name,
                         std::string abbreviation, std::string factor) {
  // The class id and factor are parsed first; name and abbreviation are moved in unchecked.
  core::CreateUnitOfMeasure input;
  input.unit_class_id = parse_uuid_arg(unit_class_id, "unit_class_id");
  // The factor is an exact decimal string such as "0.001".
  input.factor = parse_decimal_arg(factor, "factor");
  input.name = std::move(name);
  input.abbreviation = std::move(abbreviation);
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  return unit_of_measure_to_py(backend.units_of_measure().create_uom(input));
}

std::vector<UnitOfMeasure> list_uoms(const UnitsOfMeasure& api, std::optional<std::string> class_id,
                                     std::optional<std::uint32_t> limit,
                                     std::optional<std::uint32_t> offset) {
  // Aggregate initialization follows the filter's member order: class id, then limit, then offset.
  // A None class_id lists units of every class.
  core::UnitOfMeasureFilter filter{parse_optional_uuid_arg(class_id, "class_id"), limit, offset};
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  return each_to_py<UnitOfMeasure>(backend.units_of_measure().list_uoms(filter),
                                   &unit_of_measure_to_py);
}

UnitOfMeasure set_base_uom(const UnitsOfMeasure& api, std::string id) {
  const base::Uuid unit_id = parse_uuid_arg(id, "unit_of_measure");
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  // Returns the unit that was marked as its class's base.
  return unit_of_measure_to_py(backend.units_of_measure().set_base_uom(unit_id));
}

void delete_uom(const UnitsOfMeasure& api, std::string id) {
  // Parse errors name "unit_of_measure", the same label set_base_uom uses.
  const base::Uuid unit_id = parse_uuid_arg(id, "unit_of_measure");
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  backend.units_of_measure().delete_uom(unit_id);
}

UnitConversionRule create_rule(const UnitsOfMeasure& api, std::string rule_type,
                               std::string from_uom_id, std::string to_uom_id, std::string factor,
                               std::optional<std::string> product_id) {
  // Arguments are parsed in order: rule type, product, from, to, factor; the first failure stops
  // the rest.
  core::CreateConversionRule input;
  auto type = match_enum_arg<core::ConversionRuleType>(rule_type);
  // Unlike the transfer-status error, this message includes the rejected text, for example
  // "Invalid conversion rule type: BOX".
  if (!type) throw ArgumentError("Invalid conversion rule type: " + rule_type);
  input.rule_type = *type;
  // Only the product id's format is checked here. Whether it must be present for the chosen rule
  // type is not checked in this function.
  input.product_id = parse_optional_uuid_arg(product_id, "product_id");
  input.from_uom_id = parse_uuid_arg(from_uom_id, "from_uom_id");
  input.to_uom_id = parse_uuid_arg(to_uom_id, "to_uom_id");
  input.factor = parse_decimal_arg(factor, "factor");
  // Rule creation goes through the facade with the whole backend, so no require is called here.
  return unit_conversion_rule_to_py(
      embedded::units_of_measure_create_rule(api.store().backend(), input));
}

// Lists every rule, with no filter or paging.
std::vector<UnitConversionRule> list_rules(const UnitsOfMeasure& api) {
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  return each_to_py<UnitConversionRule>(backend.units_of_measure().list_rules(),
                                        &unit_conversion_rule_to_py);
}

// Parse errors name "unit_conversion_rule".
void delete_rule(const UnitsOfMeasure& api, std::string id) {
  const base::Uuid rule_id = parse_uuid_arg(id, "unit_conversion_rule");
  const auto& backend = api.store().backend();
  backend.require(kUnits);
  backend.units_of_measure().delete_rule(rule_id);
}

// As in the transfer table, is_supported carries an empty label.
constexpr MethodDef kUnitsOfMeasureMethods[] = {
    api_method<&units_supported,
               "is_supported($self)\n--\n\n"
               "Whether the units-of-measure backend is available on this engine build.",
               "">(),
    api_method<&create_class,
               "create_class($self, name, description=None)\n--\n\n"
               "Create a unit class.",
               "create unit class">(),
    api_method<&list_classes, "list_classes($self)\n--\n\nList all unit classes.",
               "list unit classes">(),
    api_method<&delete_class, "delete_class($self, id)\n--\n\nDelete a unit class.",
               "delete unit class">(),
    api_method<&create_uom,
               "create_uom($self, unit_class_id, name, abbreviation, factor)\n--\n\n"
               "Create a unit of measure within a class.",
               "create unit of measure">(),
    api_method<&list_uoms,
               "list_uoms($self, class_id=None, limit=None, offset=None)\n--\n\n"
               "List units of measure, optionally filtered by class.",
               "list units of measure">(),
    api_method<&set_base_uom,
               "set_base_uom($self, id)\n--\n\nMark a UOM as the base unit for its class.",
               "set base unit of measure">(),
    api_method<&delete_uom, "delete_uom($self, id)\n--\n\nDelete a unit of measure.",
               "delete unit of measure">(),
    api_method<&create_rule,
               "create_rule($self, rule_type, from_uom_id, to_uom_id, factor, "
               "product_id=None)\n--\n\n"
               "Create a conversion rule. `rule_type` is SYSTEM or SKU; SKU rules\n"
               "require `product_id` and SYSTEM rules must omit it.",
               "create conversion rule">(),
    api_method<&list_rules, "list_rules($self)\n--\n\nList all conversion rules.",
               "list conversion rules">(),
    api_method<&delete_rule, "delete_rule($self, id)\n--\n\nDelete a conversion rule.",
               "delete conversion rule">(),
};

}  // namespace

// Both classes are defined from this one file, each with its own table.
constinit ClassDef TransferOrders::py_class = module_made_class<TransferOrders>(
    "TransferOrders",
    "Transfer order operations. Quantities are exact decimal strings,\n"
    "timestamps RFC 3339 strings, enums snake_case strings.",
    kTransferOrdersMethods);
// The docstring states that factors cross as decimal strings, matching parse_decimal_arg on each
// factor argument.
constinit ClassDef UnitsOfMeasure::py_class = module_made_class<UnitsOfMeasure>(
    "UnitsOfMeasure",
    "Units of measure operations: unit classes, units, and conversion rules.\n"
    "Quantities and factors are exchanged as exact decimal strings.",
    kUnitsOfMeasureMethods);

}  // namespace veltrane::python
