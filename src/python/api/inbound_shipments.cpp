/*
 * Exposes inbound shipments (advance ship notices) to Python as InboundShipments. Creation,
 * listing and line receipt go through the embedded facade with the backend. get and the three
 * status changes call require for the feature and then use the repository directly. One template,
 * change, backs mark_in_transit, mark_arrived and cancel by calling a repository member function
 * chosen at compile time. Every method parses its arguments before touching the backend, and
 * converts each result into a Python-side record.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/inbound_shipments.h"
#include "embedded/facade/returns.h"
#include "python/api/logistics.h"
#include "python/api/logistics_support.h"
#include "python/binding/frame.h"
#include "python/inputs/logistics.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Shared by is_supported's probe and the require guard in get and change.
constexpr auto kInbound = db::Feature::kInboundShipments;

// Shipment ids get the label "inbound shipment"; line ids in receive_line are parsed with their
// own label.
base::Uuid shipment_id(const std::string& text) {
  return parse_uuid_arg(text, "inbound shipment", UuidFault::kOmitted);
}

// Calls supports only, so it answers even where the feature is absent.
bool is_supported(const InboundShipments& api) {
  return api.store().backend().supports(kInbound);
}

// The lines are read before the header, so a faulty line is reported first.
InboundShipment create(const InboundShipments& api, std::string supplier_id,
                       std::vector<InboundShipmentItemInput> items,
                       std::optional<std::string> purchase_order_id,
                       std::optional<std::string> warehouse_id, std::optional<std::string> carrier,
                       std::optional<std::string> tracking_number,
                       std::optional<std::string> expected_at, std::optional<std::string> notes) {
  // Built field by field; nothing reaches the backend until every line and header field has
  // parsed.
  core::CreateInboundShipment input;
  // Each input line becomes one core line, so reserving the exact size avoids regrowth.
  input.items.reserve(items.size());
  // items is this function's own by-value vector, so moving sku out of each entry is allowed.
  for (InboundShipmentItemInput& item : items) {
    core::CreateInboundShipmentItem line;
    // Within a line, product_id is read before quantity_expected, and lines are read in list
    // order. The first bad field of the first bad line is therefore the one raised.
    line.product_id = parse_uuid_arg(item.product_id, "product", UuidFault::kOmitted);
    line.quantity_expected = parse_decimal_arg(item.quantity_expected, "quantity_expected");
    line.sku = std::move(item.sku);
    input.items.push_back(std::move(line));
  }
  // The supplier is parsed only after every line, followed by the optional ids and expected_at. An
  // absent optional stays empty.
  input.supplier_id = parse_uuid_arg(supplier_id, "supplier", UuidFault::kOmitted);
  input.purchase_order_id = parse_optional_uuid_arg(purchase_order_id, "purchase_order_id");
  input.warehouse_id = parse_optional_uuid_arg(warehouse_id, "warehouse_id");
  input.expected_at = parse_optional_timestamp_arg(expected_at, "expected_at");
  input.carrier = std::move(carrier);
  input.tracking_number = std::move(tracking_number);
  input.notes = std::move(notes);
  // The facade receives the backend and the built input; this function makes no require call of
  // its own.
  return inbound_shipment_to_py(embedded::inbound_shipments_create(api.store().backend(), input));
}

std::optional<InboundShipment> get(const InboundShipments& api, std::string id) {
  // The id is parsed before require, so a malformed id is reported first.
  const base::Uuid sid = shipment_id(id);
  const auto& backend = api.store().backend();
  backend.require(kInbound);
  return optional_to_py<InboundShipment>(backend.inbound_shipments().get(sid),
                                         &inbound_shipment_to_py);
}

std::vector<InboundShipment> list(const InboundShipments& api,
                                  std::optional<std::string> supplier_id,
                                  std::optional<std::string> warehouse_id,
                                  std::optional<std::string> status,
                                  std::optional<std::uint32_t> limit,
                                  std::optional<std::uint32_t> offset) {
  core::InboundShipmentFilter filter;
  filter.supplier_id = parse_optional_uuid_arg(supplier_id, "supplier_id");
  filter.warehouse_id = parse_optional_uuid_arg(warehouse_id, "warehouse_id");
  // A status that matches no InboundShipmentStatus raises a fixed message that does not include
  // the offending text.
  if (status) {
    auto parsed = match_enum_arg<core::InboundShipmentStatus>(*status);
    if (!parsed) throw ArgumentError("Invalid inbound shipment status");
    filter.status = *parsed;
  }
  // Paging values pass through untouched.
  filter.limit = limit;
  filter.offset = offset;
  // Listing goes through the facade rather than the repository.
  return each_to_py<InboundShipment>(
      embedded::inbound_shipments_list(api.store().backend(), filter), &inbound_shipment_to_py);
}

// Operation is a pointer to a repository member function that takes the shipment id. The method
// table instantiates it with mark_in_transit, mark_arrived and cancel, giving three Python methods
// that share one body.
template <auto Operation>
InboundShipment change(const InboundShipments& api, std::string id) {
  const base::Uuid sid = shipment_id(id);
  const auto& backend = api.store().backend();
  backend.require(kInbound);
  // The repository handle is kept in a local so the member pointer can be applied to it.
  auto shipments = backend.inbound_shipments();
  // Returns the shipment in whatever state the chosen operation leaves it.
  return inbound_shipment_to_py((shipments.*Operation)(sid));
}

InboundShipment receive_line(const InboundShipments& api, std::string id, std::string item_id,
                             std::string quantity) {
  // Arguments parse in this order: shipment id, line id, then the quantity as a decimal.
  const base::Uuid sid = shipment_id(id);
  const base::Uuid line_id = parse_uuid_arg(item_id, "inbound shipment item", UuidFault::kOmitted);
  const base::Decimal amount = parse_decimal_arg(quantity, "quantity");
  // Receipt goes through the facade with the shipment and line ids; this function does not check
  // the quantity's sign or size.
  return inbound_shipment_to_py(
      embedded::inbound_shipments_receive_line(api.store().backend(), sid, line_id, amount));
}

// The is_supported entry passes an empty operation label, unlike the others.
constexpr MethodDef kInboundShipmentsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the inbound-shipments backend is available on this engine\nbuild.",
               "">(),
    api_method<&create,
               "create($self, supplier_id, items, purchase_order_id=None, warehouse_id=None, "
               "carrier=None, tracking_number=None, expected_at=None, notes=None)\n--\n\n"
               "Create an inbound shipment (advance ship notice).",
               "create inbound shipment">(),
    api_method<&get, "get($self, id)\n--\n\nGet an inbound shipment by ID.",
               "get inbound shipment">(),
    api_method<&list,
               "list($self, supplier_id=None, warehouse_id=None, status=None, limit=None, "
               "offset=None)\n--\n\n"
               "List inbound shipments matching the filter.",
               "list inbound shipments">(),
    api_method<&change<&db::InboundShipmentRepository::mark_in_transit>,
               "mark_in_transit($self, id)\n--\n\nMark a shipment as in transit.",
               "mark inbound shipment in transit">(),
    api_method<&change<&db::InboundShipmentRepository::mark_arrived>,
               "mark_arrived($self, id)\n--\n\nMark a shipment as arrived.",
               "mark inbound shipment arrived">(),
    api_method<&receive_line,
               "receive_line($self, id, item_id, quantity)\n--\n\n"
               "Receive a quantity (exact decimal string) against a single line.",
               "receive inbound shipment line">(),
    api_method<&change<&db::InboundShipmentRepository::cancel>,
               "cancel($self, id)\n--\n\nCancel an inbound shipment.", "cancel inbound shipment">(),
};

}  // namespace

// The class docstring states how quantities, timestamps and enums cross to Python.
constinit ClassDef InboundShipments::py_class = module_made_class<InboundShipments>(
    "InboundShipments",
    "Inbound shipment (ASN) operations. Quantities are exact decimal strings,\n"
    "timestamps RFC 3339 strings, enums snake_case strings.",
    kInboundShipmentsMethods);

}  // namespace veltrane::python
