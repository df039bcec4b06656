// Vendor return model: goods sent back to a supplier, line by line. Values are quantity ×
// unit cost, computed by whoever presents them; no total is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/vendor_return.h"
#include "core/money.h"

namespace veltrane::core {

// Each line has its own reason, so one return can mix them; a line's value is quantity times
// unit_cost, so 3 at 4.50 gives 13.50.
struct VendorReturnItem {
  base::Uuid id;
  base::Uuid vendor_return_id;
  base::Uuid product_id;
  std::string sku;
  base::Decimal quantity;
  base::Decimal unit_cost;
  VendorReturnReason reason = VendorReturnReason::kDefective;
};

struct VendorReturn {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  // Optional, so a return need not name a purchase order.
  std::optional<base::Uuid> purchase_order_id;
  VendorReturnStatus status = VendorReturnStatus::kDraft;
  // Parsed from "USD" at default construction, as in VendorCredit.
  CurrencyCode currency = *parse_currency_code("USD");
  std::vector<VendorReturnItem> items;
  // Defaults to false; VendorCredit::vendor_return_id is the link from a credit back to a return.
  bool credit_generated = false;
  std::optional<std::string> notes;
  std::optional<base::Timestamp> processed_at;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// The caller gives unit_cost per line; the item's sku has no field here.
struct CreateVendorReturnItem {
  base::Uuid product_id;
  base::Decimal quantity;
  base::Decimal unit_cost;
  VendorReturnReason reason = VendorReturnReason::kDefective;
};

struct CreateVendorReturn {
  base::Uuid supplier_id;
  std::optional<base::Uuid> purchase_order_id;
  // Optional here, while VendorReturn always holds a currency.
  std::optional<CurrencyCode> currency;
  std::optional<std::string> notes;
  std::vector<CreateVendorReturnItem> items;
};

struct VendorReturnFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<VendorReturnStatus> status;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
