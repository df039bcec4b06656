/*
 * Performs each inventory write through the repository and then publishes events built from what
 * was stored. Adjustments and reservations read the balance back to report the on-hand quantity
 * and to decide on a LowStockAlert. Those read-backs turn exceptions into no balance, so a stored
 * write never fails afterwards. Confirm and release go through apply_reservation_action, which
 * rereads the reservation and its item and takes a function pointer that chooses which event to
 * build.
 */
#include "db/repos/inventory.h"
#include "embedded/facade/inventory.h"

#include <exception>
#include <optional>
#include <utility>

namespace veltrane::embedded {
namespace {

namespace events = core::events;

// The balance an event reports on; a failed read counts as none, because the write it follows
// has already succeeded and must stand.
std::optional<core::InventoryBalance> read_back_balance(const db::DatabaseBackend& backend,
                                                        int64_t item_id, int32_t location_id) {
  // Any std::exception from the read becomes nullopt; anything thrown that is not a std::exception
  // still propagates.
  try {
    return backend.inventory().get_balance(item_id, location_id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void publish_low_stock_alert(EventBus& bus, const core::InventoryBalance& balance,
                             const std::string& sku, int32_t location_id,
                             const base::Timestamp& at) {
  // Uses the same rule as below_reorder_point, so the dereference of reorder_point below is
  // reached only when it holds a value.
  if (!below_reorder_point(balance)) return;
  bus.publish(events::LowStockAlert{sku, location_id, balance.quantity_available,
                                    *balance.reorder_point, at});
}

}  // namespace

bool below_reorder_point(const core::InventoryBalance& balance) {
  // Example: with a reorder point of 10, 10 available is not low and 9 available is; with no
  // reorder point the balance is never low.
  return balance.reorder_point && balance.quantity_available < *balance.reorder_point;
}

core::InventoryItem inventory_create_item(const db::DatabaseBackend& backend, EventBus& bus,
                                          core::CreateInventoryItem input) {
  core::InventoryItem item = backend.inventory().create_item(std::move(input));
  bus.publish(events::InventoryItemCreated{item.id, item.sku, item.name, item.created_at});
  return item;
}

void inventory_adjust(const db::DatabaseBackend& backend, EventBus& bus,
                      core::AdjustInventory input) {
  // The events name the SKU and reason as the caller gave them.
  std::string sku = input.sku;
  std::string reason = input.reason;
  // input is moved here, which is why sku and reason were copied out first.
  const core::InventoryTransaction movement = backend.inventory().adjust(std::move(input));
  const auto balance = read_back_balance(backend, movement.item_id, movement.location_id);
  // Without a balance neither InventoryAdjusted nor LowStockAlert is sent, though the adjustment
  // stays stored.
  if (!balance) return;
  bus.publish(events::InventoryAdjusted{movement.item_id, sku, movement.location_id,
                                        movement.quantity, balance->quantity_on_hand,
                                        std::move(reason), movement.created_at});
  // Comes after InventoryAdjusted, so subscribers see the movement before any alert about it.
  publish_low_stock_alert(bus, *balance, sku, movement.location_id, movement.created_at);
}

core::Reservation inventory_reserve(const db::DatabaseBackend& backend, EventBus& bus,
                                    core::ReserveInventory input) {
  std::string sku = input.sku;
  // The reservation has already been stored when this returns; input is moved, so sku was copied
  // first.
  core::Reservation reservation = backend.inventory().reserve(std::move(input));
  // Announced before the read-back, so a failed read does not hide the reservation.
  bus.publish(events::InventoryReserved{reservation.id, sku, reservation.quantity,
                                        reservation.reference_type, reservation.reference_id,
                                        reservation.created_at});
  if (const auto balance =
          read_back_balance(backend, reservation.item_id, reservation.location_id)) {
    publish_low_stock_alert(bus, *balance, sku, reservation.location_id, reservation.created_at);
  }
  return reservation;
}

// Matches ReservationEventMaker so that its address can be passed to apply_reservation_action.
core::CommerceEvent reservation_confirmed_event(const core::Reservation& reservation,
                                                std::string sku, base::Timestamp now) {
  return events::InventoryReservationConfirmed{reservation.id, std::move(sku), reservation.quantity,
                                               now};
}

core::CommerceEvent reservation_released_event(const core::Reservation& reservation,
                                               std::string sku, base::Timestamp now) {
  return events::InventoryReservationReleased{reservation.id, std::move(sku), reservation.quantity,
                                              now};
}

void apply_reservation_action(const db::DatabaseBackend& backend, EventBus& bus,
                              const base::Uuid& reservation_id, ReservationEventMaker make,
                              const base::Clock& clock) {
  std::optional<core::Reservation> reservation;
  std::optional<core::InventoryItem> item;
  try {
    // Every read sits inside the try, so a throw from either lookup only drops the announcement.
    db::InventoryRepository inventory = backend.inventory();
    reservation = inventory.get_reservation(reservation_id);
    // A missing reservation or item ends the call quietly rather than throwing.
    if (!reservation) return;
    item = inventory.get_item(reservation->item_id);
    if (!item) return;
  } catch (const std::exception&) {
    // The confirm or release itself has been stored; only its announcement is lost.
    return;
  }
  // The item's sku is moved into the event because item is not used afterwards; the timestamp is
  // read from the clock here, not taken from the reservation.
  bus.publish(make(*reservation, std::move(item->sku), clock.now()));
}

void inventory_confirm_reservation(const db::DatabaseBackend& backend, EventBus& bus,
                                   const base::Uuid& reservation_id, const base::Clock& clock) {
  // The state change is stored first; apply_reservation_action only reports it, so a failure there
  // cannot undo the confirm.
  backend.inventory().confirm_reservation(reservation_id);
  apply_reservation_action(backend, bus, reservation_id, &reservation_confirmed_event, clock);
}

void inventory_release_reservation(const db::DatabaseBackend& backend, EventBus& bus,
                                   const base::Uuid& reservation_id, const base::Clock& clock) {
  backend.inventory().release_reservation(reservation_id);
  apply_reservation_action(backend, bus, reservation_id, &reservation_released_event, clock);
}

}  // namespace veltrane::embedded
