/*
 * Exposes orders to Python as the Orders class. The reads (get, list, count) call the order
 * repository directly, while the writes (create, update_status, ship, cancel) go through embedded
 * facade functions that also receive the store's event bus. Each method reads its ids and enum
 * texts first, so malformed input fails before storage or the bus is touched. cancel takes the
 * same facade path as update_status, with the status fixed to cancelled.
 */
#include "python/api/orders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/money.h"
#include "db/repos/orders.h"
#include "embedded/facade/orders.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/inputs/sales.h"
#include "python/inputs/sales_to_core.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Any letter case, nothing trimmed, no aliases ("canceled" is refused).
core::OrderStatus parse_order_status(const std::string& text) {
  // match_enum_arg folds case across Unicode and yields nothing on no match; the error repeats the
  // caller's text unchanged, e.g. "Invalid status: canceled".
  if (auto status = match_enum_arg<core::OrderStatus>(text, EnumFold::kUnicode)) return *status;
  throw ArgumentError("Invalid status: " + text);
}

Order create(const Orders& api, std::string customer_id, std::vector<CreateOrderItemInput> items,
             std::optional<std::string> currency, std::optional<std::string> notes) {
  core::CreateOrder input;
  // The customer id is required; items are converted one by one in the given order, and an empty
  // list is passed on as empty.
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  input.items.reserve(items.size());
  for (const CreateOrderItemInput& item : items) {
    input.items.push_back(order_item_input_to_core(item));
  }
  // The currency is read only when given; otherwise CreateOrder keeps its own default.
  if (currency) input.currency = parse_currency_arg(*currency);
  input.notes = std::move(notes);
  // The store is fetched once so the backend and the event bus handed to the facade come from the
  // same store.
  embedded::CommerceInner& store = api.store();
  return order_to_py(embedded::orders_create(store.backend(), store.event_bus(), std::move(input)));
}

std::optional<Order> get(const Orders& api, std::string id) {
  const base::Uuid order_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  std::optional<core::Order> order = api.store().backend().orders().get(order_id);
  // An unknown order returns None rather than raising.
  if (!order) return std::nullopt;
  return order_to_py(std::move(*order));
}

std::vector<Order> list(const Orders& api) {
  // The empty filter lists every order, converted in the repository's order.
  return each_to_py<Order>(api.store().backend().orders().list(core::OrderFilter{}), &order_to_py);
}

Order update_status(const Orders& api, std::string id, std::string status) {
  const base::Uuid order_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  // The id is read before the status, so a bad id is reported first; both are read before the
  // facade is reached.
  const core::OrderStatus to = parse_order_status(status);
  embedded::CommerceInner& store = api.store();
  return order_to_py(
      embedded::update_order_status(store.backend(), store.event_bus(), order_id, to));
}

Order ship(const Orders& api, std::string id, std::optional<std::string> tracking_number) {
  const base::Uuid order_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  embedded::CommerceInner& store = api.store();
  // The tracking number may be None and is moved through untouched.
  return order_to_py(embedded::ship_order(store.backend(), store.event_bus(), order_id,
                                          std::move(tracking_number)));
}

Order cancel(const Orders& api, std::string id) {
  const base::Uuid order_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  embedded::CommerceInner& store = api.store();
  // Same call as update_status with kCancelled, so cancel("x") and update_status("x", "cancelled")
  // share one path and the same checks.
  return order_to_py(embedded::update_order_status(store.backend(), store.event_bus(), order_id,
                                                   core::OrderStatus::kCancelled));
}

std::uint64_t count(const Orders& api) {
  // The count uses the same empty filter as list, so it matches the number of orders list returns.
  return api.store().backend().orders().count(core::OrderFilter{});
}

// The status list in the update_status docstring is plain text; parse_order_status is what decides
// which names are accepted.
constexpr MethodDef kOrdersMethods[] = {
    api_method<&create,
               "create($self, customer_id, items, currency=None, notes=None)\n--\n\n"
               "Create a new order.\n\n"
               "Args:\n"
               "    customer_id: Customer UUID\n"
               "    items: List of CreateOrderItemInput\n"
               "    currency: Currency code (default \"USD\")\n"
               "    notes: Order notes (optional)\n\n"
               "Returns:\n"
               "    Order: The created order",
               "create order">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get an order by ID.\n\n"
               "Args:\n"
               "    id: Order UUID\n\n"
               "Returns:\n"
               "    Order or None if not found",
               "get order">(),
    api_method<&list,
               "list($self)\n--\n\n"
               "List all orders.\n\n"
               "Returns:\n"
               "    List[Order]: All orders",
               "list orders">(),
    api_method<&update_status,
               "update_status($self, id, status)\n--\n\n"
               "Update order status.\n\n"
               "Args:\n"
               "    id: Order UUID\n"
               "    status: New status (pending, confirmed, processing, shipped, delivered, "
               "cancelled, refunded)\n\n"
               "Returns:\n"
               "    Order: The updated order",
               "update order">(),
    api_method<&ship,
               "ship($self, id, tracking_number=None)\n--\n\n"
               "Ship an order.\n\n"
               "Args:\n"
               "    id: Order UUID\n"
               "    tracking_number: Tracking number (optional)\n\n"
               "Returns:\n"
               "    Order: The shipped order",
               "ship order">(),
    api_method<&cancel,
               "cancel($self, id)\n--\n\n"
               "Cancel an order.\n\n"
               "Args:\n"
               "    id: Order UUID\n\n"
               "Returns:\n"
               "    Order: The cancelled order",
               "cancel order">(),
    api_method<&count,
               "count($self)\n--\n\n"
               "Count orders.\n\n"
               "Returns:\n"
               "    int: Number of orders",
               "count orders">(),
};

}  // namespace

constinit ClassDef Orders::py_class =
    module_made_class<Orders>("Orders", "Order management operations.", kOrdersMethods);

}  // namespace veltrane::python
