// Serial number model: single units of a SKU with their status, holder and dates, their
// reservations, and the inputs of their life events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/serial.h"
#include "core/models/lot.h"

namespace veltrane::core {

// One unit of a SKU. Its status defaults to available, and every lot, place, holder, warranty and
// date field is optional.
struct SerialNumber {
  base::Uuid id;
  std::string serial;
  std::string sku;
  SerialStatus status = SerialStatus::kAvailable;
  // lot_id and lot_number are kept separately, and either may be present without the other.
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> lot_number;
  std::optional<std::int32_t> current_location_id;
  // The holder is an id plus a free-text type naming what kind of holder it is.
  std::optional<base::Uuid> current_owner_id;
  std::optional<std::string> current_owner_type;
  std::optional<base::Uuid> warranty_id;
  std::optional<base::Timestamp> manufactured_at;
  std::optional<base::Timestamp> received_at;
  std::optional<base::Timestamp> sold_at;
  std::optional<base::Timestamp> activated_at;
  std::optional<base::Timestamp> last_service_at;
  std::optional<std::string> notes;
  base::json::Value attributes;  // null when none was given
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Carries no status, owner or warranty fields, only the unit's SKU, lot, place, manufacture date,
// notes and attributes.
struct CreateSerialNumber {
  std::string sku;
  std::optional<std::string> serial;  // absent: "SN-" and 12 upper-case hexadecimal digits
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> lot_number;
  std::optional<std::int32_t> current_location_id;
  std::optional<base::Timestamp> manufactured_at;
  std::optional<std::string> notes;
  std::optional<base::json::Value> attributes;
};

// One request for `count` units of one SKU. Unlike CreateSerialNumber, it has no notes or
// attributes.
struct BulkCreateSerialNumbers {
  std::string sku;
  std::optional<std::string> serial_prefix;  // "<prefix>-000001", ...
  std::int32_t count = 0;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> lot_number;
  std::optional<std::int32_t> current_location_id;
  std::optional<base::Timestamp> manufactured_at;
};

// Status can be set here as well as through ChangeSerialStatus, which also carries location, owner
// and reference fields.
struct UpdateSerialNumber {
  std::optional<SerialStatus> status;
  std::optional<std::int32_t> current_location_id;
  std::optional<base::Uuid> lot_id;
  std::optional<base::Uuid> warranty_id;
  std::optional<std::string> notes;
  std::optional<base::json::Value> attributes;
};

struct SerialNumberFilter {
  std::optional<std::string> serial;
  std::optional<std::string> serial_prefix;  // ASCII letters in any case
  std::optional<std::string> sku;
  std::optional<SerialStatus> status;
  // A single `status` and a list in `statuses` are separate criteria.
  std::optional<std::vector<SerialStatus>> statuses;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> lot_number;
  std::optional<std::int32_t> current_location_id;
  std::optional<base::Uuid> current_owner_id;
  std::optional<std::string> current_owner_type;
  std::optional<base::Uuid> warranty_id;
  // A yes-or-no test, separate from warranty_id, which names one warranty.
  std::optional<bool> has_warranty;
  std::optional<base::Timestamp> manufactured_from;
  std::optional<base::Timestamp> manufactured_to;
  std::optional<base::Timestamp> sold_from;
  std::optional<base::Timestamp> sold_to;
  std::optional<std::uint32_t> limit;  // 100 by default, no upper bound
  std::optional<std::uint32_t> offset;
};

using SerialFilter = SerialNumberFilter;

// Ties a unit to a reference given as type text and id. expires_at, confirmed_at and released_at
// are each optional.
struct SerialReservation {
  base::Uuid id;
  base::Uuid serial_id;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::string> reserved_by;
  base::Timestamp reserved_at;
  std::optional<base::Timestamp> expires_at;
  std::optional<base::Timestamp> confirmed_at;
  std::optional<base::Timestamp> released_at;
};

struct ChangeSerialStatus {
  base::Uuid serial_id;
  // Defaults to available; the location, owner, reference and performer fields are optional
  // extras.
  SerialStatus new_status = SerialStatus::kAvailable;
  std::optional<std::int32_t> current_location_id;
  std::optional<base::Uuid> current_owner_id;
  std::optional<std::string> current_owner_type;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> performed_by;
  std::optional<std::string> notes;
};

struct ReserveSerial {
  base::Uuid serial_id;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::string> reserved_by;
  // A signed relative duration in seconds, unlike the absolute expires_at kept on
  // SerialReservation.
  std::optional<std::int64_t> expires_in_seconds;
};

struct MoveSerialLocation {
  base::Uuid serial_id;
  std::int32_t to_location_id = 0;
  std::optional<std::string> performed_by;
  std::optional<std::string> notes;
};

// The new owner id and type are both required; the reference is optional.
struct TransferSerialOwner {
  base::Uuid serial_id;
  base::Uuid new_owner_id;
  std::string new_owner_type;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::string> notes;
};

// One life event of a unit.
struct SerialHistory {
  base::Uuid id;
  base::Uuid serial_id;
  SerialEventType event_type = SerialEventType::kCreated;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  // The two statuses are plain values with defaults, while locations and owners are optional on
  // both sides.
  SerialStatus from_status = SerialStatus::kAvailable;
  SerialStatus to_status = SerialStatus::kAvailable;
  std::optional<std::int32_t> from_location_id;
  std::optional<std::int32_t> to_location_id;
  std::optional<base::Uuid> from_owner_id;
  std::optional<base::Uuid> to_owner_id;
  std::optional<std::string> performed_by;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

// Narrows a unit's events by event type, reference type and date range, with paging.
struct SerialHistoryFilter {
  std::optional<SerialEventType> event_type;
  std::optional<std::string> reference_type;
  std::optional<base::Timestamp> from_date;  // inclusive
  std::optional<base::Timestamp> to_date;    // inclusive
  std::optional<std::uint32_t> limit;        // 100 by default, no upper bound
  std::optional<std::uint32_t> offset;
};

struct SerialWarrantySummary {
  base::Uuid warranty_id;
  std::string warranty_type;
  std::optional<base::Timestamp> end_date;
  // A flag held beside end_date, which may itself be absent.
  bool in_effect = false;
};

// Everything known about one unit: its newest history, its product, lot and warranty.
struct SerialTraceability {
  SerialNumber serial;
  std::vector<SerialHistory> history;  // the ten newest
  std::optional<std::string> product_name;
  std::optional<Lot> lot;
  std::optional<SerialWarrantySummary> warranty;
};

struct SerialLookup {
  // found is the field to check first; the others are all optional.
  bool found = false;
  std::optional<base::Uuid> serial_id;
  std::optional<std::string> sku;
  std::optional<SerialStatus> status;
  std::optional<std::string> message;  // "Serial number not found" when not found
};

}  // namespace veltrane::core
