// Shipment model: outbound parcels of an order with their items, carrier tracking events and the
// link to the carrier's public tracking page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/shipment.h"

namespace veltrane::core {

struct ShipmentItem {
  base::Uuid id;
  base::Uuid shipment_id;
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct ShipmentEvent {
  base::Uuid id;
  base::Uuid shipment_id;
  std::string event_type;
  std::optional<std::string> location;
  std::optional<std::string> description;
  base::Timestamp event_time;
  base::Timestamp created_at;
};

struct Shipment {
  base::Uuid id;
  std::string shipment_number;
  base::Uuid order_id;
  ShipmentStatus status = ShipmentStatus::kPending;
  ShippingCarrier carrier = ShippingCarrier::kOther;
  ShippingMethod shipping_method = ShippingMethod::kStandard;
  std::optional<std::string> tracking_number;
  std::optional<std::string> tracking_url;
  std::string recipient_name;
  std::optional<std::string> recipient_email;
  std::optional<std::string> recipient_phone;
  std::string shipping_address;
  std::optional<base::Decimal> weight_kg;
  std::optional<std::string> dimensions;
  std::optional<base::Decimal> shipping_cost;
  std::optional<base::Decimal> insurance_amount;
  bool signature_required = false;
  std::optional<base::Timestamp> shipped_at;
  std::optional<base::Timestamp> estimated_delivery;
  std::optional<base::Timestamp> delivered_at;
  std::optional<std::string> notes;
  std::vector<ShipmentItem> items;
  std::vector<ShipmentEvent> events;  // newest event_time first
  base::Timestamp created_at;
  base::Timestamp updated_at;
  std::int32_t version = 1;  // the table keeps no version
};

struct CreateShipmentItem {
  std::optional<base::Uuid> order_item_id;
  std::optional<base::Uuid> product_id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 1;
};

struct CreateShipment {
  base::Uuid order_id;
  std::string recipient_name;
  std::string shipping_address;
  std::optional<ShippingCarrier> carrier;
  std::optional<ShippingMethod> shipping_method;
  std::optional<std::string> tracking_number;
  std::optional<std::string> recipient_email;
  std::optional<std::string> recipient_phone;
  std::optional<base::Decimal> weight_kg;
  std::optional<std::string> dimensions;
  std::optional<base::Decimal> shipping_cost;
  std::optional<base::Decimal> insurance_amount;
  std::optional<bool> signature_required;
  std::optional<base::Timestamp> estimated_delivery;
  std::optional<std::string> notes;
  std::vector<CreateShipmentItem> items;
};

// A given field replaces the stored value; an absent one keeps it.
struct UpdateShipment {
  std::optional<ShipmentStatus> status;
  std::optional<ShippingCarrier> carrier;
  std::optional<std::string> tracking_number;
  std::optional<std::string> recipient_name;
  std::optional<std::string> recipient_email;
  std::optional<std::string> recipient_phone;
  std::optional<std::string> shipping_address;
  std::optional<base::Decimal> weight_kg;
  std::optional<std::string> dimensions;
  std::optional<base::Decimal> shipping_cost;
  std::optional<base::Timestamp> estimated_delivery;
  std::optional<std::string> notes;
};

struct ShipmentFilter {
  std::optional<base::Uuid> order_id;
  std::optional<ShipmentStatus> status;
  std::optional<ShippingCarrier> carrier;
  std::optional<std::string> tracking_number;
  std::optional<std::uint32_t> limit;  // 100 when absent
  std::optional<std::uint32_t> offset;
};

struct CreateShipmentEvent {
  std::string event_type;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::optional<base::Timestamp> event_time;  // now when absent
};

// The carrier's public tracking page for a tracking number; none for carrier `other`. The number
// is percent-encoded (every byte outside A-Z a-z 0-9 - . _ ~, and a number of dots only
// entirely), so it stays one query value or one path segment.
std::optional<std::string> tracking_url_for(ShippingCarrier carrier, std::string_view number);

}  // namespace veltrane::core
