// Inventory operations of the embedded facade: one repository write each, followed by the
// events that announce it. They run under the caller's store lock; an event is published only
// after its write succeeded, and a read made only to build an event never fails the operation.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/uuid.h"
#include "core/events/commerce_event.h"
#include "core/models/inventory.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Stores the item; publishes InventoryItemCreated with the stored values.
core::InventoryItem inventory_create_item(const db::DatabaseBackend& backend, EventBus& bus,
                                          core::CreateInventoryItem input);

// Applies the change; publishes InventoryAdjusted with the balance read back, then
// LowStockAlert when that balance is below its reorder point. Nothing is published when the
// balance cannot be read back.
void inventory_adjust(const db::DatabaseBackend& backend, EventBus& bus,
                      core::AdjustInventory input);

// Reserves the stock; publishes InventoryReserved, then LowStockAlert on the same rule as
// inventory_adjust.
core::Reservation inventory_reserve(const db::DatabaseBackend& backend, EventBus& bus,
                                    core::ReserveInventory input);

// Builds the event of a reservation that has changed state, from the reservation and its
// item's SKU.
using ReservationEventMaker = core::CommerceEvent (*)(const core::Reservation& reservation,
                                                      std::string sku, base::Timestamp now);

core::CommerceEvent reservation_confirmed_event(const core::Reservation& reservation,
                                                std::string sku, base::Timestamp now);
core::CommerceEvent reservation_released_event(const core::Reservation& reservation,
                                               std::string sku, base::Timestamp now);

// Reads the reservation and its item back and publishes the event `make` builds, stamped with
// the clock's time; when either read fails or finds nothing, nothing is published.
void apply_reservation_action(const db::DatabaseBackend& backend, EventBus& bus,
                              const base::Uuid& reservation_id, ReservationEventMaker make,
                              const base::Clock& clock = base::default_clock());

// The repository's confirm (or release), then apply_reservation_action with its event.
void inventory_confirm_reservation(const db::DatabaseBackend& backend, EventBus& bus,
                                   const base::Uuid& reservation_id,
                                   const base::Clock& clock = base::default_clock());
void inventory_release_reservation(const db::DatabaseBackend& backend, EventBus& bus,
                                   const base::Uuid& reservation_id,
                                   const base::Clock& clock = base::default_clock());

// The low-stock rule: the balance has a reorder point and strictly less available than it.
bool below_reorder_point(const core::InventoryBalance& balance);

}  // namespace veltrane::embedded
