// Receiving model: receipts with numbered lines, the quantities counted in, and the put-away
// tasks that carry received goods to their locations. Quantities only; no stock moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/receiving.h"

namespace veltrane::core {

// Header of one receipt; its lines are ReceiptItem rows that point back to it through receipt_id.
struct Receipt {
  base::Uuid id;
  std::string receipt_number;
  ReceiptType receipt_type = ReceiptType::kPurchaseOrder;
  ReceiptStatus status = ReceiptStatus::kExpected;
  // reference_type and reference_id name what the receipt refers to, as a type text and an id.
  // Both are optional and independent of supplier_id.
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<base::Uuid> supplier_id;
  // A plain integer id, not a Uuid like the other keys; 0 is only the default.
  std::int32_t warehouse_id = 0;
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  std::optional<base::Timestamp> expected_date;
  std::optional<base::Timestamp> received_date;
  std::optional<base::Timestamp> completed_date;
  // The four receipt-level quantities are decimals held on the header beside the figures on each
  // line.
  base::Decimal expected_quantity;
  base::Decimal received_quantity;
  base::Decimal pending_inspection_quantity;
  base::Decimal put_away_quantity;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One numbered line of a receipt, tied to its header by receipt_id.
struct ReceiptItem {
  base::Uuid id;
  base::Uuid receipt_id;
  std::int32_t line_number = 0;
  std::string sku;
  std::optional<std::string> description;
  std::optional<base::Uuid> po_line_id;
  base::Decimal expected_quantity;
  base::Decimal received_quantity;
  // The rejected quantity is kept in its own field, apart from received_quantity.
  base::Decimal rejected_quantity;
  std::optional<base::Decimal> unit_cost;
  std::optional<std::string> lot_number;
  // Held here as a single optional text, while ReceiveItemLine carries serial numbers as a list of
  // strings.
  std::optional<std::string> serial_numbers;
  std::optional<base::Timestamp> expiration_date;
  ReceiptItemStatus status = ReceiptItemStatus::kPending;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// Input for one line: it has no id, receipt id, line number, status, or received and rejected
// figures.
struct CreateReceiptItem {
  std::string sku;
  std::optional<std::string> description;
  std::optional<base::Uuid> po_line_id;
  base::Decimal expected_quantity;
  std::optional<base::Decimal> unit_cost;
  std::optional<std::string> lot_number;
  std::optional<base::Timestamp> expiration_date;
  std::optional<std::string> notes;
};

// receipt_number is optional here, although Receipt always holds one; the lines come in `items`.
struct CreateReceipt {
  std::optional<std::string> receipt_number;
  ReceiptType receipt_type = ReceiptType::kPurchaseOrder;
  std::optional<std::string> reference_type;
  std::optional<base::Uuid> reference_id;
  std::optional<base::Uuid> supplier_id;
  std::int32_t warehouse_id = 0;
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
  std::vector<CreateReceiptItem> items;
};

// Carries only the carrier, tracking, expected date and notes fields. Type, status, warehouse and
// quantities are not among them.
struct UpdateReceipt {
  std::optional<std::string> carrier;
  std::optional<std::string> tracking_number;
  std::optional<base::Timestamp> expected_date;
  std::optional<std::string> notes;
};

struct ReceiptFilter {
  std::optional<std::int32_t> warehouse_id;
  std::optional<ReceiptType> receipt_type;
  std::optional<ReceiptStatus> status;
  std::optional<base::Uuid> supplier_id;
  std::optional<base::Uuid> reference_id;
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  // limit and offset page the result; every criterion is optional.
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Names the line it counts by item_id; only received_quantity is required.
struct ReceiveItemLine {
  base::Uuid item_id;
  base::Decimal received_quantity;
  std::optional<base::Decimal> rejected_quantity;
  std::optional<std::string> lot_number;
  std::optional<std::vector<std::string>> serial_numbers;
  std::optional<base::Timestamp> expiration_date;
  std::optional<std::string> notes;
};

// One batch of counts, all against the receipt named by receipt_id.
struct ReceiveItems {
  base::Uuid receipt_id;
  std::vector<ReceiveItemLine> items;
};

// One task that carries a quantity of a receipt line's SKU to to_location_id. The starting
// location is optional, while the destination is not.
struct PutAway {
  base::Uuid id;
  base::Uuid receipt_id;
  base::Uuid receipt_item_id;
  std::string sku;
  std::optional<std::int32_t> from_location_id;
  std::int32_t to_location_id = 0;
  base::Decimal quantity;
  std::optional<base::Uuid> lot_id;
  PutAwayStatus status = PutAwayStatus::kPending;
  std::optional<std::string> assigned_to;
  std::optional<base::Timestamp> started_at;
  std::optional<base::Timestamp> completed_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
};

// Same fields as PutAway except id, status, start and completion times, and created_at.
struct CreatePutAway {
  base::Uuid receipt_id;
  base::Uuid receipt_item_id;
  std::string sku;
  std::optional<std::int32_t> from_location_id;
  std::int32_t to_location_id = 0;
  base::Decimal quantity;
  std::optional<base::Uuid> lot_id;
  std::optional<std::string> assigned_to;
  std::optional<std::string> notes;
};

// Names the task by id; it may carry a destination in to_location_id and notes.
struct CompletePutAway {
  base::Uuid id;
  std::optional<std::int32_t> to_location_id;
  std::optional<std::string> notes;
};

struct PutAwayFilter {
  std::optional<base::Uuid> receipt_id;
  std::optional<PutAwayStatus> status;
  std::optional<std::string> assigned_to;
  // This filter has a limit but no offset.
  std::optional<std::uint32_t> limit;
};

}  // namespace veltrane::core
