/*
 * Exposes inventory to Python as Inventory: item creation, stock lookup, adjustments and
 * reservations. Quantities arrive as Amount values, which can yield a decimal and also record
 * whether they came from a Python float. adjust and reserve forward that flag alongside the parsed
 * quantity. Writes go through the embedded facade with both the backend and the event bus, while
 * get_stock reads the repository directly. None of these methods calls supports or require.
 */
#include "python/api/inventory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/models/inventory.h"
#include "db/repos/inventory.h"
#include "embedded/facade/inventory.h"
#include "python/binding/frame.h"
#include "python/records/inventory.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// The quantity of an adjustment or reservation has a shorter message than other floats.
base::Decimal quantity_from_py_float(const Amount& value) {
  // decimal() gives an empty optional when the Amount cannot be read as a decimal, and that case
  // raises.
  if (auto quantity = value.decimal()) return *quantity;
  throw ArgumentError("Invalid quantity");
}

InventoryItem create_item(const Inventory& api, std::string sku, std::string name,
                          std::optional<std::string> description,
                          std::optional<Amount> initial_quantity,
                          std::optional<Amount> reorder_point) {
  core::CreateInventoryItem input;
  // Absent amounts stay empty. initial_quantity is read before reorder_point, so it is the one
  // reported when both are bad.
  input.initial_quantity = opt_decimal_from_py_float(initial_quantity, "initial_quantity");
  input.reorder_point = opt_decimal_from_py_float(reorder_point, "reorder_point");
  input.sku = std::move(sku);
  input.name = std::move(name);
  input.description = std::move(description);
  // The facade is handed the store's event bus as well as its backend.
  embedded::CommerceInner& store = api.store();
  return inventory_item_to_py(
      embedded::inventory_create_item(store.backend(), store.event_bus(), std::move(input)));
}

std::optional<StockLevel> get_stock(const Inventory& api, std::string sku) {
  // There is no require guard; the repository is queried directly.
  auto level = api.store().backend().inventory().get_stock(sku);
  // When the repository returns no level, the result is None rather than an error.
  if (!level) return std::nullopt;
  return stock_level_to_py(std::move(*level));
}

void adjust(const Inventory& api, std::string sku, Amount quantity, std::string reason) {
  core::AdjustInventory input;
  // The quantity is parsed first; sku and reason are taken as given.
  input.quantity = quantity_from_py_float(quantity);
  // Copied next to the parsed quantity so the core input keeps whether the value came from a
  // Python float.
  input.from_float = quantity.from_float;
  input.sku = std::move(sku);
  input.reason = std::move(reason);
  embedded::CommerceInner& store = api.store();
  embedded::inventory_adjust(store.backend(), store.event_bus(), std::move(input));
}

Reservation reserve(const Inventory& api, std::string sku, Amount quantity,
                    std::string reference_type, std::string reference_id,
                    std::optional<std::int64_t> expires_in_seconds) {
  core::ReserveInventory input;
  // Same parse and flag copy as adjust.
  input.quantity = quantity_from_py_float(quantity);
  input.from_float = quantity.from_float;
  input.sku = std::move(sku);
  input.reference_type = std::move(reference_type);
  input.reference_id = std::move(reference_id);
  // The expiry passes unchecked; None leaves it unset.
  input.expires_in_seconds = expires_in_seconds;
  embedded::CommerceInner& store = api.store();
  // Returns the reservation record the facade created.
  return reservation_to_py(
      embedded::inventory_reserve(store.backend(), store.event_bus(), std::move(input)));
}

void confirm_reservation(const Inventory& api, std::string reservation_id) {
  // The reservation id is parsed before the store is touched.
  const base::Uuid id = parse_uuid_arg(reservation_id, "", UuidFault::kOmitted);
  embedded::CommerceInner& store = api.store();
  embedded::inventory_confirm_reservation(store.backend(), store.event_bus(), id);
}

void release_reservation(const Inventory& api, std::string reservation_id) {
  // Same path as confirm: parse the id, then call the facade with the backend and event bus.
  const base::Uuid id = parse_uuid_arg(reservation_id, "", UuidFault::kOmitted);
  embedded::CommerceInner& store = api.store();
  embedded::inventory_release_reservation(store.backend(), store.event_bus(), id);
}

// Each docstring follows its text signature with Args and Returns sections describing the Python
// arguments.
constexpr MethodDef kInventoryMethods[] = {
    api_method<&create_item,
               "create_item($self, sku, name, description=None, initial_quantity=None, "
               "reorder_point=None)\n--\n\n"
               "Create a new inventory item.\n\n"
               "Args:\n"
               "    sku: Stock keeping unit\n"
               "    name: Item name\n"
               "    description: Item description (optional)\n"
               "    initial_quantity: Starting quantity (optional, default 0)\n"
               "    reorder_point: Reorder alert threshold (optional)\n\n"
               "Returns:\n"
               "    InventoryItem: The created item",
               "create inventory item">(),
    api_method<&get_stock,
               "get_stock($self, sku)\n--\n\n"
               "Get stock level for a SKU.\n\n"
               "Args:\n"
               "    sku: Stock keeping unit\n\n"
               "Returns:\n"
               "    StockLevel or None if not found",
               "get stock">(),
    api_method<&adjust,
               "adjust($self, sku, quantity, reason)\n--\n\n"
               "Adjust inventory quantity.\n\n"
               "Args:\n"
               "    sku: Stock keeping unit\n"
               "    quantity: Quantity to add (positive) or remove (negative)\n"
               "    reason: Reason for adjustment",
               "adjust inventory">(),
    api_method<&reserve,
               "reserve($self, sku, quantity, reference_type, reference_id, "
               "expires_in_seconds=None)\n--\n\n"
               "Reserve inventory for an order.\n\n"
               "Args:\n"
               "    sku: Stock keeping unit\n"
               "    quantity: Quantity to reserve\n"
               "    reference_type: Type of reference (e.g., \"order\")\n"
               "    reference_id: Reference identifier\n"
               "    expires_in_seconds: Reservation expiry time (optional)\n\n"
               "Returns:\n"
               "    Reservation: The created reservation",
               "reserve inventory">(),
    api_method<&confirm_reservation,
               "confirm_reservation($self, reservation_id)\n--\n\n"
               "Confirm a reservation (its stock stays allocated; on hand is unchanged).\n\n"
               "Args:\n"
               "    reservation_id: Reservation UUID",
               "confirm reservation">(),
    api_method<&release_reservation,
               "release_reservation($self, reservation_id)\n--\n\n"
               "Release a reservation (returns to available).\n\n"
               "Args:\n"
               "    reservation_id: Reservation UUID",
               "release reservation">(),
};

}  // namespace

// Built at compile time from the method table, with a one-line class docstring.
constinit ClassDef Inventory::py_class = module_made_class<Inventory>(
    "Inventory", "Inventory management operations.", kInventoryMethods);

}  // namespace veltrane::python
