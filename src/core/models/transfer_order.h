// Transfer order model: planned quantities between two warehouses, shipped and received line
// by line. Quantities only; no stock moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/transfer_order.h"

namespace veltrane::core {

// Shipped and received quantities sit beside the planned quantity on each line; nothing in the
// type bounds one by another.
struct TransferOrderItem {
  base::Uuid id;
  base::Uuid transfer_order_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity;
  base::Decimal quantity_shipped;
  base::Decimal quantity_received;
};

struct TransferOrder {
  base::Uuid id;
  std::string number;
  base::Uuid source_warehouse_id;
  base::Uuid destination_warehouse_id;
  // Starts at kDraft; expected_at, shipped_at and received_at are each optional.
  TransferOrderStatus status = TransferOrderStatus::kDraft;
  std::vector<TransferOrderItem> items;
  std::optional<base::Timestamp> expected_at;
  std::optional<base::Timestamp> shipped_at;
  std::optional<base::Timestamp> received_at;
  std::optional<std::string> notes;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The caller gives only product and quantity; the sku and the shipped and received quantities have
// no field here.
struct CreateTransferOrderItem {
  base::Uuid product_id;
  base::Decimal quantity;
};

struct CreateTransferOrder {
  base::Uuid source_warehouse_id;
  base::Uuid destination_warehouse_id;
  std::vector<CreateTransferOrderItem> items;
  // expected_at and notes are the only optional parts of a new order.
  std::optional<base::Timestamp> expected_at;
  std::optional<std::string> notes;
};

struct TransferOrderFilter {
  std::optional<TransferOrderStatus> status;
  // Source and destination are separate optionals, so either can be given alone.
  std::optional<base::Uuid> source_warehouse_id;
  std::optional<base::Uuid> destination_warehouse_id;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
