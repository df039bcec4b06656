/*
 * Return and receiving calls. returns_create validates its input before the repository and
 * publishes ReturnRequested once the return exists. The inbound-shipment calls check their domain
 * and forward.
 */
#include "embedded/facade/returns.h"

#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "db/repos/inbound_shipments.h"
#include "db/repos/receiving.h"
#include "db/repos/returns.h"

namespace veltrane::embedded {

namespace {

namespace ev = core::events;

// Shared domain for the three inbound-shipment calls.
constexpr auto kInboundShipments = db::Feature::kInboundShipments;

}  // namespace

core::Return returns_create(const db::DatabaseBackend& backend, EventBus& events,
                            const core::CreateReturn& input) {
  // The order id and item list are checked together and handed to core::first_field_violation; the
  // items themselves are checked one by one after that.
  std::vector<core::FieldViolation> violations;
  if (input.order_id.is_nil()) violations.push_back({"order_id", "cannot be nil"});
  if (input.items.empty()) violations.push_back({"items", "cannot be empty"});
  core::first_field_violation(violations);
  // Items are checked in order, and the first bad one throws InvalidInput naming its field. A
  // quantity of 0 fails as well as a negative one.
  for (const core::CreateReturnItem& item : input.items) {
    if (item.order_item_id.is_nil()) {
      throw core::CommerceError::invalid_input("order_item_id", "cannot be nil");
    }
    if (item.quantity <= 0)
      throw core::CommerceError::invalid_input("quantity", "must be positive");
  }
  core::Return created = backend.returns().create(input);
  // Published only after create succeeds, carrying the stored return's fields rather than the
  // input's.
  events.publish(ev::ReturnRequested{.return_id = created.id,
                                     .order_id = created.order_id,
                                     .customer_id = created.customer_id,
                                     .reason = created.reason,
                                     .item_count = created.items.size(),
                                     .timestamp = created.created_at});
  return created;
}

core::InboundShipment inbound_shipments_create(const db::DatabaseBackend& backend,
                                               const core::CreateInboundShipment& input) {
  backend.require(kInboundShipments);
  return backend.inbound_shipments().create(input);
}

std::vector<core::InboundShipment> inbound_shipments_list(
    const db::DatabaseBackend& backend, const core::InboundShipmentFilter& filter) {
  backend.require(kInboundShipments);
  return backend.inbound_shipments().list(filter);
}

core::InboundShipment inbound_shipments_receive_line(const db::DatabaseBackend& backend,
                                                     const base::Uuid& shipment_id,
                                                     const base::Uuid& line_id,
                                                     const base::Decimal& quantity) {
  backend.require(kInboundShipments);
  return backend.inbound_shipments().receive_line(shipment_id, line_id, quantity);
}

core::Receipt receiving_create_receipt(const db::DatabaseBackend& backend,
                                       const core::CreateReceipt& input) {
  // Receipts are created with no feature check.
  return backend.receiving().create_receipt(input);
}

}  // namespace veltrane::embedded
