// Supplier SKU model: the code, cost and terms under which one supplier sells one product.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/money.h"

namespace veltrane::core {

// One supplier's offer of one product: product_id and supplier_id link the two, and sku holds the
// supplier's own code for it.
struct SupplierSku {
  base::Uuid id;
  base::Uuid product_id;
  base::Uuid supplier_id;
  std::string sku;
  std::optional<base::Decimal> unit_cost;
  // Defaults to USD even when unit_cost is absent; parse_currency_code's optional is dereferenced
  // directly.
  CurrencyCode currency = *parse_currency_code("USD");
  // A Decimal, so fractional order quantities fit, whereas lead_time_days is whole days.
  std::optional<base::Decimal> min_order_qty;
  std::optional<int32_t> lead_time_days;
  // Defaults to false. CreateSupplierSku has no such field, so among these types only
  // UpdateSupplierSku can set it.
  bool is_preferred = false;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct CreateSupplierSku {
  base::Uuid product_id;
  base::Uuid supplier_id;
  std::string sku;
  std::optional<base::Decimal> unit_cost;
  std::optional<CurrencyCode> currency;
  std::optional<base::Decimal> min_order_qty;
  std::optional<int32_t> lead_time_days;
};

// Absent fields keep the stored value.
struct UpdateSupplierSku {
  std::optional<std::string> sku;
  std::optional<base::Decimal> unit_cost;
  std::optional<CurrencyCode> currency;
  std::optional<base::Decimal> min_order_qty;
  std::optional<int32_t> lead_time_days;
  std::optional<bool> is_preferred;
};

struct SupplierSkuFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<base::Uuid> product_id;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Each item has no supplier_id or currency; only the product, the code and an optional cost vary
// per item.
struct SupplierSkuBulkItem {
  base::Uuid product_id;
  std::string sku;
  std::optional<base::Decimal> unit_cost;
};

}  // namespace veltrane::core
