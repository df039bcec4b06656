// Customer return model: lines of one order sent back, with their refund figures. The refund
// amount is a stored figure only; no money or stock moves with a return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/returns.h"

namespace veltrane::core {

struct ReturnItem {
  base::Uuid id;
  base::Uuid return_id;
  base::Uuid order_item_id;
  std::string sku;
  std::string name;
  std::int32_t quantity = 0;
  ItemCondition condition = ItemCondition::kNew;
  base::Decimal refund_amount;
};

struct Return {
  base::Uuid id;
  base::Uuid order_id;
  base::Uuid customer_id;
  ReturnStatus status = ReturnStatus::kRequested;
  ReturnReason reason = ReturnReason::kOther;
  std::optional<std::string> reason_details;
  std::vector<ReturnItem> items;
  std::optional<base::Decimal> refund_amount;
  std::optional<std::string> refund_method;
  std::optional<std::string> tracking_number;
  std::optional<std::string> notes;
  std::optional<std::string> idempotency_key;
  std::int32_t version = 1;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateReturnItem {
  base::Uuid order_item_id;
  std::int32_t quantity = 0;
  std::optional<ItemCondition> condition;
};

struct CreateReturn {
  base::Uuid order_id;
  ReturnReason reason = ReturnReason::kOther;
  std::optional<std::string> reason_details;
  std::vector<CreateReturnItem> items;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> notes;
};

struct UpdateReturn {
  std::optional<ReturnStatus> status;
  std::optional<std::string> tracking_number;
  std::optional<base::Decimal> refund_amount;
  std::optional<std::string> refund_method;
  std::optional<std::string> notes;
};

// `cursor` is the created_at text and id text of the last row of the previous page.
struct ReturnCursor {
  std::string created_at;
  std::string id;
};

struct ReturnFilter {
  std::optional<base::Uuid> order_id;
  std::optional<base::Uuid> customer_id;
  std::optional<ReturnStatus> status;
  std::optional<ReturnReason> reason;
  std::optional<base::Timestamp> created_from;
  std::optional<base::Timestamp> created_to;
  std::optional<ReturnCursor> cursor;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

}  // namespace veltrane::core
