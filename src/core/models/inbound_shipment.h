// Inbound shipment model: goods a supplier announced, counted in line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/inbound_shipment.h"

namespace veltrane::core {

// One expected line of a shipment; quantity_expected and quantity_received are separate Decimals,
// so a partial receipt can show, say, 10 expected and 6 received.
struct InboundShipmentItem {
  base::Uuid id;
  base::Uuid inbound_shipment_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_expected;
  base::Decimal quantity_received;
};

// From one supplier, optionally tied to a purchase order and a warehouse, with its items held
// inline and both expected and received times optional.
struct InboundShipment {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<base::Uuid> warehouse_id;
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  InboundShipmentStatus status = InboundShipmentStatus::kPending;
  std::vector<InboundShipmentItem> items;
  std::optional<base::Timestamp> expected_at;
  std::optional<base::Timestamp> received_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Has no received quantity; the caller states only what is expected.
struct CreateInboundShipmentItem {
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity_expected;
};

struct CreateInboundShipment {
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<base::Uuid> warehouse_id;
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  std::optional<base::Timestamp> expected_at;
  std::optional<std::string> notes;
  std::vector<CreateInboundShipmentItem> items;
};

// Optional narrowing by supplier, warehouse and status, with limit and offset.
struct InboundShipmentFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<base::Uuid> warehouse_id;
  std::optional<InboundShipmentStatus> status;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
