// Prepayment model: cash paid to a supplier in advance, drawn down by applications to bills
// and payment obligations. An application touches only the prepayment's own balance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/decimal.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/prepayment.h"
#include "core/money.h"

namespace veltrane::core {

// An advance paid to one supplier; `remaining` is the part of `amount` that applications have not
// yet drawn down, and a new record starts with status open.
struct Prepayment {
  base::Uuid id;
  std::string number;
  base::Uuid supplier_id;
  base::Decimal amount;
  base::Decimal remaining;
  CurrencyCode currency = *parse_currency_code("USD");
  PrepaymentStatus status = PrepaymentStatus::kOpen;
  std::optional<std::string> method;
  std::optional<std::string> reference;
  std::optional<std::string> memo;
  base::Timestamp created_at;
  base::Timestamp updated_at;
};

// One draw-down of a prepayment; target_id is read according to target_type, which defaults to a
// bill; `reversed` starts false and marks the application as reversed without deleting the record.
struct PrepaymentApplication {
  base::Uuid id;
  base::Uuid prepayment_id;
  PrepaymentTargetType target_type = PrepaymentTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
  bool reversed = false;
  base::Timestamp created_at;
};

// Input for a new prepayment; the currency is optional here and left to the creating code to
// settle.
struct CreatePrepayment {
  base::Uuid supplier_id;
  base::Decimal amount;
  std::optional<CurrencyCode> currency;
  std::optional<std::string> method;
  std::optional<std::string> reference;
  std::optional<std::string> memo;
};

struct PrepaymentFilter {
  std::optional<base::Uuid> supplier_id;
  std::optional<PrepaymentStatus> status;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// Carries no prepayment id, so the caller names the prepayment separately; the amount is taken
// from that prepayment's remaining balance.
struct ApplyPrepayment {
  PrepaymentTargetType target_type = PrepaymentTargetType::kBill;
  base::Uuid target_id;
  base::Decimal amount;
};

}  // namespace veltrane::core
