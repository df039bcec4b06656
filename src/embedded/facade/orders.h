// The order operations of the facade: each makes its repository calls and, once they have
// succeeded, announces the change on the store's event bus. Callers hold the store mutex.
// Failures are the repository's CommerceError, unchanged; a failed call publishes nothing.
#pragma once

#include <optional>
#include <string>

#include "base/uuid.h"
#include "core/enums/order.h"
#include "core/models/order.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// Creates the order exactly as given, then publishes OrderCreated stamped with the order's
// creation time.
core::Order orders_create(const db::DatabaseBackend& backend, EventBus& events,
                          core::CreateOrder input);

// Reads the order, applies `changes`, and announces what changed against that reading:
// OrderStatusChanged (followed by OrderCancelled when the order is now cancelled), then
// OrderPaymentStatusChanged, then OrderFulfillmentStatusChanged, each only when its status
// differs and each stamped with the updated order's update time. When the reading found no
// order nothing is published.
core::Order apply_order_update(const db::DatabaseBackend& backend, EventBus& events,
                               const base::Uuid& id, core::UpdateOrder changes);

// Moves the order to `status`. Refunding also refunds the payment; shipping an order that
// has no tracking number gives it "AUTO-<order id>".
core::Order update_order_status(const db::DatabaseBackend& backend, EventBus& events,
                                const base::Uuid& id, core::OrderStatus status);

// Walks a pending or confirmed order up to processing, one committed step at a time, then
// ships it with `tracking_number` when one is given (never an "AUTO-" number). Steps already
// made stay when a later one fails.
core::Order ship_order(const db::DatabaseBackend& backend, EventBus& events, const base::Uuid& id,
                       std::optional<std::string> tracking_number);

}  // namespace veltrane::embedded
