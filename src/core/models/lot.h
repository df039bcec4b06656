// Lot model: one batch of a single SKU with its quantities, dates and origin, the journal of
// its movements, its per-location quantities, certificates and trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/lot.h"

namespace veltrane::core {

// One batch of a single SKU with four quantities kept side by side. Only remaining, reserved and
// quarantined feed available_quantity, so quantity_produced never changes it. Example: 100
// remaining, 30 reserved and 80 quarantined give −10.
struct Lot {
  base::Uuid id;
  std::string lot_number;
  std::string sku;
  LotStatus status = LotStatus::kActive;
  base::Decimal quantity_produced;
  base::Decimal quantity_remaining;
  base::Decimal quantity_reserved;
  base::Decimal quantity_quarantined;
  base::Timestamp production_date;
  std::optional<base::Timestamp> expiration_date;
  std::optional<base::Timestamp> best_before_date;
  std::optional<std::string> supplier_lot;
  std::optional<base::Uuid> supplier_id;
  std::optional<base::Uuid> work_order_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<base::Decimal> cost_per_unit;
  // Starts as an empty JSON object rather than a null value, so a default-built Lot holds an
  // object.
  base::json::Value attributes = base::json::Value(base::json::Object{});
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;

  // remaining − reserved − quarantined; not clamped, so it may be negative. Overflow throws
  // ValidationError "Decimal overflow".
  base::Decimal available_quantity() const;
};

struct CreateLot {
  // Also feeds a generated lot number: sku bolt-m8x20 contributes BOLT-M.
  std::string sku;
  // Absent: "LOT-", the SKU's first six characters upper-cased, the milliseconds and eight
  // random hexadecimal digits.
  std::optional<std::string> lot_number;
  base::Decimal quantity;
  std::optional<base::Timestamp> production_date;
  std::optional<base::Timestamp> expiration_date;
  std::optional<base::Timestamp> best_before_date;
  std::optional<std::string> supplier_lot;
  std::optional<base::Uuid> supplier_id;
  std::optional<base::Uuid> work_order_id;
  std::optional<base::Uuid> purchase_order_id;
  std::optional<base::Decimal> cost_per_unit;
  // Location ids are plain 32-bit integers here and in every location id field below, while lots,
  // suppliers and orders use UUIDs.
  std::optional<std::int32_t> location_id;
  std::optional<base::json::Value> attributes;
  std::optional<std::string> notes;
};

struct UpdateLot {
  std::optional<LotStatus> status;
  std::optional<base::Timestamp> expiration_date;
  std::optional<base::Timestamp> best_before_date;
  std::optional<base::Decimal> cost_per_unit;
  std::optional<base::json::Value> attributes;
  std::optional<std::string> notes;
};

struct LotFilter {
  std::optional<std::string> sku;
  std::optional<std::string> lot_number;
  std::optional<LotStatus> status;
  std::optional<base::Uuid> supplier_id;
  std::optional<bool> has_remaining;
  std::optional<std::uint32_t> limit;   // 100 by default, no upper bound
  std::optional<std::uint32_t> offset;
};

// One journal entry. Unlike AdjustLotQuantity, it requires reference_type and reference_id. Both
// from and to locations are optional, so an entry can name either, both or neither.
struct LotTransaction {
  base::Uuid id;
  base::Uuid lot_id;
  LotTransactionType transaction_type = LotTransactionType::kReceived;
  base::Decimal quantity;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::int32_t> from_location_id;
  std::optional<std::int32_t> to_location_id;
  std::optional<std::string> reason;
  std::optional<std::string> performed_by;
  base::Timestamp created_at;
};

struct LotLocation {
  base::Uuid lot_id;
  std::int32_t location_id = 0;
  base::Decimal quantity;
  base::Timestamp updated_at;
};

// The only movement request whose quantity is signed and whose reason is required text. Its
// reference fields are optional, while Consume and Reserve require theirs.
struct AdjustLotQuantity {
  base::Uuid lot_id;
  base::Decimal quantity_change;  // signed
  std::string reason;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<std::int32_t> location_id;
  std::optional<std::string> performed_by;
};

struct ConsumeLotQuantity {
  base::Uuid lot_id;
  base::Decimal quantity;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::int32_t> location_id;
  std::optional<std::string> performed_by;
};

// Carries no location and no performer, unlike Consume. The expiry is a relative count of seconds,
// not a timestamp.
struct ReserveLotQuantity {
  base::Uuid lot_id;
  base::Decimal quantity;
  std::string reference_type;
  base::Uuid reference_id;
  std::optional<std::int64_t> expires_in_seconds;
};

// Both location ids default to 0, so a request built without setting them names location 0 as both
// source and target.
struct TransferLotQuantity {
  base::Uuid lot_id;
  base::Decimal quantity;
  std::int32_t from_location_id = 0;
  std::int32_t to_location_id = 0;
  std::optional<std::string> reason;
  std::optional<std::string> performed_by;
};

struct SplitLot {
  base::Uuid lot_id;
  base::Decimal quantity;
  std::optional<std::string> new_lot_number;
  std::optional<std::string> notes;
};

// The lots to combine are given only by id; the request carries no quantity per lot.
struct MergeLots {
  std::vector<base::Uuid> lot_ids;
  std::optional<std::string> new_lot_number;
  std::optional<std::string> notes;
};

struct LotCertificate {
  base::Uuid id;
  base::Uuid lot_id;
  CertificateType certificate_type = CertificateType::kCoa;
  std::optional<std::string> certificate_number;
  std::optional<std::string> document_url;
  std::optional<std::string> issued_by;
  std::optional<base::Timestamp> issued_at;
  std::optional<base::Timestamp> expires_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

struct CreateLotCertificate {
  base::Uuid lot_id;
  CertificateType certificate_type = CertificateType::kCoa;
  std::optional<std::string> certificate_number;
  std::optional<std::string> document_url;
  std::optional<std::string> issued_by;
  std::optional<base::Timestamp> issued_at;
  std::optional<base::Timestamp> expires_at;
  std::optional<std::string> notes;
};

// The enumerators have explicit values stored in one byte, so each kind keeps its number even if
// the list is reordered.
enum class LotTraceKind : std::uint8_t {
  kPurchaseOrder = 0,
  kProductionBatch = 1,
  kWorkOrder = 2,
  kOrder = 3,
  kShipment = 4,
  kReturn = 5,
  kTransfer = 6,
  kOther = 7,
};

// kind defaults to kOther. Here location is free text, not a location id, and lot_number is
// carried as text alongside reference_id.
struct LotTraceEntry {
  LotTraceKind kind = LotTraceKind::kOther;
  base::Uuid reference_id;
  std::string lot_number;
  base::Decimal quantity;
  base::Timestamp occurred_at;
  std::optional<std::string> reference_number;
  std::optional<std::string> location;
  std::optional<std::string> notes;
};

struct LotTrace {
  Lot lot;
  std::vector<LotTraceEntry> origins;
  std::vector<LotTraceEntry> usages;
};

}  // namespace veltrane::core
