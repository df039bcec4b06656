/*
 * Order calls that pair each repository write with events on the bus. apply_order_update is the
 * shared path: it reads the order, writes the changes and compares the two readings to choose
 * which events to publish. update_order_status builds the changes for one status. ship_order
 * chains status moves through update_order_status before the final shipping update.
 */
#include "embedded/facade/orders.h"

#include <utility>

#include "core/events/commerce_event.h"
#include "db/repos/orders.h"

namespace veltrane::embedded {

namespace ev = core::events;

core::Order orders_create(const db::DatabaseBackend& backend, EventBus& events,
                          core::CreateOrder input) {
  core::Order order = backend.orders().create(std::move(input));
  // Published only after create returns; item_count is the number of item lines.
  events.publish(ev::OrderCreated{.order_id = order.id,
                                  .customer_id = order.customer_id,
                                  .total_amount = order.total_amount,
                                  .item_count = order.items.size(),
                                  .timestamp = order.created_at});
  return order;
}

core::Order apply_order_update(const db::DatabaseBackend& backend, EventBus& events,
                               const base::Uuid& id, core::UpdateOrder changes) {
  // Events compare against this reading; if the order was missing then, the update's result comes
  // back with no event.
  const std::optional<core::Order> before = backend.orders().get(id);
  core::Order after = backend.orders().update(id, std::move(changes));
  if (!before) return after;
  const base::Timestamp& at = after.updated_at;
  if (before->status != after.status) {
    events.publish(ev::OrderStatusChanged{.order_id = after.id,
                                          .from_status = before->status,
                                          .to_status = after.status,
                                          .timestamp = at});
    // Cancellation publishes both the status change and OrderCancelled, with the order's notes as
    // the reason.
    if (after.status == core::OrderStatus::kCancelled) {
      events.publish(
          ev::OrderCancelled{.order_id = after.id, .reason = after.notes, .timestamp = at});
    }
  }
  if (before->payment_status != after.payment_status) {
    events.publish(ev::OrderPaymentStatusChanged{.order_id = after.id,
                                                 .from_status = before->payment_status,
                                                 .to_status = after.payment_status,
                                                 .timestamp = at});
  }
  if (before->fulfillment_status != after.fulfillment_status) {
    events.publish(ev::OrderFulfillmentStatusChanged{.order_id = after.id,
                                                     .from_status = before->fulfillment_status,
                                                     .to_status = after.fulfillment_status,
                                                     .timestamp = at});
  }
  return after;
}

core::Order update_order_status(const db::DatabaseBackend& backend, EventBus& events,
                                const base::Uuid& id, core::OrderStatus status) {
  core::UpdateOrder changes;
  changes.status = status;
  // Refunding sets the payment status too, so a payment status event also follows unless it was
  // already refunded.
  if (status == core::OrderStatus::kRefunded)
    changes.payment_status = core::PaymentStatus::kRefunded;
  if (status == core::OrderStatus::kShipped) {
    const std::optional<core::Order> order = backend.orders().get(id);
    // Only an existing order with no tracking number gets "AUTO-" plus its id text; an existing
    // number is kept.
    if (order && !order->tracking_number) changes.tracking_number = "AUTO-" + id.to_string();
  }
  return apply_order_update(backend, events, id, std::move(changes));
}

core::Order ship_order(const db::DatabaseBackend& backend, EventBus& events, const base::Uuid& id,
                       std::optional<std::string> tracking_number) {
  const std::optional<core::Order> order = backend.orders().get(id);
  // The status rules allow shipping only from processing.
  if (order && order->status == core::OrderStatus::kPending) {
    // `order` is the reading taken before this move, so a pending order also passes the next check
    // and goes on to processing. Each move commits and publishes on its own.
    update_order_status(backend, events, id, core::OrderStatus::kConfirmed);
  }
  if (order && (order->status == core::OrderStatus::kPending ||
                order->status == core::OrderStatus::kConfirmed)) {
    update_order_status(backend, events, id, core::OrderStatus::kProcessing);
  }
  core::UpdateOrder changes;
  changes.status = core::OrderStatus::kShipped;
  // Goes straight to apply_order_update, so no "AUTO-" number is added here.
  changes.tracking_number = std::move(tracking_number);
  return apply_order_update(backend, events, id, std::move(changes));
}

}  // namespace veltrane::embedded
