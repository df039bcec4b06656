// Vendor credit model: an amount a supplier owes back, used up by applications to bills and
// payment obligations. An application touches only the credit's own balance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/vendor_credit.h"
#include "core/money.h"

namespace veltrane::core {

struct VendorCredit {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  std::optional<base::Uuid> vendor_return_id;
  // amount is the credit as first raised, and remaining is the part applications have not used.
  base::Decimal amount;
  base::Decimal remaining;
  // The default is parsed from "USD" and dereferenced, relying on that parse yielding a value.
  CurrencyCode currency = *parse_currency_code("USD");
  VendorCreditStatus status = VendorCreditStatus::kOpen;
  std::optional<std::string> memo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

struct VendorCreditApplication {
  base::Uuid id;
  base::Uuid vendor_credit_id;
  VendorCreditTargetType target_type = VendorCreditTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
  // An application is kept as a record with a reversed flag, defaulting to false, and has no
  // updated_at.
  bool reversed = false;
  base::Timestamp created_at;
};

struct CreateVendorCredit {
  base::Uuid supplier_id;
  base::Decimal amount;
  std::optional<base::Uuid> vendor_return_id;
  // Optional here, while VendorCredit always holds a currency.
  std::optional<CurrencyCode> currency;
  std::optional<std::string> memo;
};

// Names only the target and the amount; the credit being drawn on is not a field here.
struct ApplyVendorCredit {
  VendorCreditTargetType target_type = VendorCreditTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
};

struct VendorCreditFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<VendorCreditStatus> status;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

}  // namespace veltrane::core
